// The schedules the READMEs give a sysop to copy, for cron, systemd and Task Scheduler, all run
// vortalix with --keep-old, which unattended runs want: a run that fails leaves yesterday's
// bulletin. The Windows README and the README give the scheduled task alike.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vortalix {
namespace {

std::vector<std::string> lines_of(const std::string& relative_path) {
  std::ifstream in(std::string(VORTALIX_SOURCE_DIR) + "/" + relative_path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  EXPECT_FALSE(lines.empty()) << relative_path;
  return lines;
}

// Whether the line starts the program from a schedule: a cron entry, a service's ExecStart= or
// a scheduled task.
bool schedules_a_run(const std::string& line) {
  const bool cron =
      line.find("* * ") != std::string::npos && line.find("vortalix") != std::string::npos;
  const bool service = line.find("ExecStart=/") != std::string::npos;
  const bool task = line.find("schtasks /Create /TN") != std::string::npos;
  return cron || service || task;
}

bool keeps_the_old_bulletin(const std::string& line) {
  return line.find(" -k") != std::string::npos || line.find(" --keep-old") != std::string::npos;
}

TEST(ScheduleDocumentsTest, RunEveryScheduledConversionWithKeepOld) {
  for (const char* document : {"README.md", "packaging/windows/README.txt"}) {
    int schedules = 0;
    int number = 0;
    for (const std::string& line : lines_of(document)) {
      ++number;
      if (!schedules_a_run(line)) continue;
      ++schedules;
      EXPECT_TRUE(keeps_the_old_bulletin(line))
          << document << ":" << number << " schedules a run without -k: " << line;
    }
    EXPECT_GT(schedules, 0) << document << " gives no schedule";
  }
}

std::string task_of(const char* document) {
  for (const std::string& line : lines_of(document)) {
    if (line.find("schtasks /Create /TN") != std::string::npos) {
      return line.substr(line.find("schtasks"));
    }
  }
  return "(none)";
}

TEST(ScheduleDocumentsTest, GiveTheSameScheduledTaskInBothReadmes) {
  EXPECT_EQ(task_of("README.md"), task_of("packaging/windows/README.txt"));
}

}  // namespace
}  // namespace vortalix
