// zarvel_iconpng: writes an icon of the program's resources as PNG files of
// the sizes a desktop asks for, laid out as an icon theme wants them:
//   zarvel_iconpng ID NAME OUTDIR SIZE...   ->  OUTDIR/SIZExSIZE/apps/NAME.png
// The icon is pixel art: it is first enlarged by whole pixels to the next
// multiple of its side at or above the size, then smoothed down when needed.
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pm/resource.h"

namespace {

QImage Render(const PMICONRESOURCE &icon, int size) {
  QImage base(icon.cx, icon.cy, QImage::Format_ARGB32);
  for (LONG y = 0; y < icon.cy; ++y)
    for (LONG x = 0; x < icon.cx; ++x)
      base.setPixel(static_cast<int>(x), static_cast<int>(y), icon.pArgb[y * icon.cx + x]);
  int side = static_cast<int>(std::max(icon.cx, icon.cy));
  int factor = (size + side - 1) / side;
  QImage big = base.scaled(static_cast<int>(icon.cx) * factor, static_cast<int>(icon.cy) * factor,
                           Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (big.width() == size && big.height() == size) return big;
  return big.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: zarvel_iconpng ID NAME OUTDIR SIZE...\n");
    return 2;
  }
  char *end = nullptr;
  unsigned long id = std::strtoul(argv[1], &end, 10);
  const PMICONRESOURCE *icon = *end == 0 ? PmQueryIcon(static_cast<ULONG>(id)) : nullptr;
  if (!icon) {
    std::fprintf(stderr, "zarvel_iconpng: the program has no icon %s\n", argv[1]);
    return 1;
  }
  std::string name = argv[2];
  std::filesystem::path out = argv[3];
  for (int i = 4; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "zarvel_iconpng: bad size %s\n", argv[i]);
      return 2;
    }
    std::filesystem::path dir = out / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path file = dir / (name + ".png");
    if (ec || !Render(*icon, size).save(QString::fromStdString(file.string()), "PNG")) {
      std::fprintf(stderr, "zarvel_iconpng: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
