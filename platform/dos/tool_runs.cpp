// The count of tool runs in progress and the handler told when it falls
// back to 0.
#include "tool_runs.h"

#include <atomic>

namespace zarvel::dos {

namespace {

std::atomic<int> g_runs{0};
std::atomic<void (*)()> g_ended{nullptr};

}  // namespace

int ToolRunsInProgress() { return g_runs.load(); }

void SetToolRunsEndedHandler(void (*handler)()) { g_ended.store(handler); }

ToolRun::ToolRun() { g_runs.fetch_add(1); }

ToolRun::~ToolRun() {
  if (g_runs.fetch_sub(1) != 1) return;
  if (auto handler = g_ended.load()) handler();
}

}  // namespace zarvel::dos
