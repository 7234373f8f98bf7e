// The set-up the end-to-end tests share: a temporary folder of the test's
// own, with the folders it names made inside, and the session of the
// program under test, ended before the folder is removed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pty_session.h"
#include "temp_folder.h"

class EndToEndTest : public ::testing::Test {
   protected:
    // The folder's name starts with prefix; folders are made inside it.
    EndToEndTest(std::string prefix, std::vector<std::string> folders)
        : prefix_(std::move(prefix)), folders_(std::move(folders)) {}

    // A fixture that does more first calls this, and stops when
    // HasFatalFailure(): without its folder a test would write elsewhere.
    void SetUp() override {
        folder_ = std::make_unique<TempFolder>(prefix_);
        ASSERT_TRUE(folder_->made());
        root_ = folder_->root();
        for (const std::string& d : folders_) std::filesystem::create_directories(root_ / d);
    }
    void TearDown() override {
        session_.reset();
        folder_.reset();
    }

    std::unique_ptr<TempFolder> folder_;
    std::filesystem::path root_;
    std::unique_ptr<PtySession> session_;

   private:
    std::string prefix_;
    std::vector<std::string> folders_;
};
