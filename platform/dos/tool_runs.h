// Tool runs in progress: spawnvp counts the programs it is waiting for, so
// that the PM layer can hold a close request until the last run has ended.
#pragma once

namespace zarvel::dos {

// How many synchronous program starts are running now, on any thread.
int ToolRunsInProgress();

// Called, on the thread whose run ended, each time the count falls to 0.
// The handler must be cheap and safe from any thread.
void SetToolRunsEndedHandler(void (*handler)());

// Counts one run for its lifetime.
class ToolRun {
 public:
  ToolRun();
  ~ToolRun();
  ToolRun(const ToolRun &) = delete;
  ToolRun &operator=(const ToolRun &) = delete;
};

}  // namespace zarvel::dos
