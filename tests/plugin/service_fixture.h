// A test of the service conversion with its own plug-in log and its own ini
// file for the factory switch, which starts unread.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/ulk_service_items.h"
#include "ulk_log_capture.h"

class ServiceFixture : public testing::Test {
 protected:
  void SetUp() override {
    ini_ = log_.dir().file("ulk_config.ini");
    saved_ini_ = g_ulk_ini_path;
    g_ulk_ini_path = ini_.c_str();
    g_factory_mode_read = FACTORY_MODE_UNREAD;
  }
  void TearDown() override {
    g_ulk_ini_path = saved_ini_;
    g_factory_mode_read = FACTORY_MODE_UNREAD;
  }

  // Writes the switch's value (nullptr: no ini file) and lets the next
  // service conversion read it.
  void set_switch(const char* value) {
    if (value)
      write_ini(std::string("[FACTORY]\nFACTORY_CONVERT_MODE=") + value + "\n");
    else
      std::remove(ini_.c_str());
    g_factory_mode_read = FACTORY_MODE_UNREAD;
  }
  void write_ini(const std::string& text) { qztest::write_file(ini_, text); }

  // The log's lines so far, without time prefixes; the log starts again.
  std::vector<std::string> take_log() {
    std::vector<std::string> lines = log_.lines();
    std::remove(log_.file().c_str());
    return lines;
  }

  LogCapture log_;
  std::string ini_;
  const char* saved_ini_ = nullptr;
};
