// The profile calls. Queries copy as much as fits: *pulBufferMax holds the
// buffer size on entry and the bytes copied on return, and the result is
// TRUE only when the whole value (or list) was copied. A null key asks for
// the names of the application's keys, a null application for the names
// of the applications: each name with its terminator, the list ended by
// one more zero byte.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "profile_path.h"
#include "prf.h"
#include "profile_table.h"

using namespace zarvel::prf;

namespace {

template <class Items>
Bytes NameList(const Items &items) {
  Bytes list;
  for (const auto &item : items) {
    list.insert(list.end(), item.name.begin(), item.name.end());
    list.push_back(0);
  }
  list.push_back(0);
  return list;
}

std::optional<Bytes> Lookup(HINI hini, PCSZ pszApp, PCSZ pszKey) {
  std::optional<Bytes> found;
  Profiles().Read(hini, [&](const Profile &profile) {
    if (!pszApp) {
      found = NameList(profile.Apps());
    } else if (!pszKey) {
      if (const IniApp *app = profile.FindApp(pszApp)) found = NameList(app->keys);
    } else if (const Bytes *value = profile.FindValue(pszApp, pszKey)) {
      found = *value;
    }
  });
  return found;
}

}  // namespace

HINI PrfOpenProfile(HAB, PCSZ pszFileName) {
  if (!pszFileName) return NULLHANDLE;
  std::optional<std::filesystem::path> file = ProfilePath(pszFileName);
  return file ? Profiles().Open(*file) : NULLHANDLE;
}

BOOL PrfCloseProfile(HINI hini) { return Profiles().Close(hini) ? TRUE : FALSE; }

BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferMax) {
  if (!pulBufferMax) return FALSE;
  std::optional<Bytes> data = Lookup(hini, pszApp, pszKey);
  size_t n = data ? std::min<size_t>(data->size(), *pulBufferMax) : 0;
  if (n > 0 && !pBuffer) n = 0;
  if (n > 0) std::memcpy(pBuffer, data->data(), n);
  *pulBufferMax = ULONG(n);
  return data && n == data->size() ? TRUE : FALSE;
}

BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen) {
  if (!pulReqLen) return FALSE;
  std::optional<Bytes> data = Lookup(hini, pszApp, pszKey);
  *pulReqLen = data ? ULONG(data->size()) : 0;
  return data ? TRUE : FALSE;
}

// Deleting what does not exist answers FALSE; storing the value a key
// already holds answers TRUE and writes nothing.
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData, ULONG cchDataLen) {
  if (!pszApp) return FALSE;
  bool ok = Profiles().Change(hini, [&](Profile &profile) {
    if (!pszKey) return profile.DeleteApp(pszApp) == Edit::Changed ? Edit::Changed : Edit::Refused;
    if (!pData) return profile.DeleteKey(pszApp, pszKey) == Edit::Changed ? Edit::Changed : Edit::Refused;
    return profile.Set(pszApp, pszKey, {static_cast<const uint8_t *>(pData), cchDataLen});
  });
  return ok ? TRUE : FALSE;
}
