// Batches of simulated units run in-process, with the operator's input as a string, each test in
// a temporary folder of its own; and the rows a results store holds.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "production/results_store.h"
#include "run/batch.h"

namespace enc::cli {

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("encoder-batch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Batch(std::vector<std::string> args, const std::string& input = "") {
    const ParseResult p = ParseCommandLine(args);
    EXPECT_TRUE(p.ok) << p.error;
    std::istringstream in(input);
    out_.str("");
    err_.str("");
    run::BatchIo io{in, out_, err_, &stop_, {}};
    return run::RunBatch(p.options, io);
  }

  std::vector<std::string> Lines(const std::filesystem::path& p) const {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::string P(const char* name) const { return (dir_ / name).string(); }

  // The rows of a query on a results store, each row's columns joined by '|'.
  static std::vector<std::string> StoreRows(const std::string& url, const std::string& sql) {
    auto store = production::ResultsStore::Open(url);
    EXPECT_TRUE(store) << store.Why().en;
    std::vector<std::string> out;
    if (!store) return out;
    const auto got = (*store)->Exec(sql, {});
    EXPECT_TRUE(got) << got.Why().en;
    if (!got) return out;
    for (const production::StoreRow& row : *got) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) line += (i > 0 ? "|" : "") + row[i].value_or("NULL");
      out.push_back(line);
    }
    return out;
  }

  // A set saved from one simulated rf71, for units that hold another resolution.
  std::string SavedSet() {
    const std::string set = P("set.json");
    EXPECT_EQ(Batch({"--simulate", "rf71", "--batch=1", "--sim-units", "1", "connect", "save-set",
                     set}),
              0)
        << out_.str() << err_.str();
    return set;
  }

  std::filesystem::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
  volatile std::sig_atomic_t stop_ = 0;
};

}  // namespace enc::cli
