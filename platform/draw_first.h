#pragma once

// The screen is brought up to date before anything that may block: opening
// a file or a device, reading, writing or removing a file (a slow or full
// file system), closing the port (its output drains first). The operator
// then sees the stage that is at work, not a stale or blank screen. The
// drawing itself sends only what changed, so it costs little when nothing
// did.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace skyrelay {

using DrawScreen = std::function<void()>;

// The files of another file system, drawing first.
class DrawFirstFileSystem : public FileSystem {
 public:
  DrawFirstFileSystem(FileSystem& files, DrawScreen draw) : files_(files), draw_(std::move(draw)) {}

  std::unique_ptr<InputFile> open_input(const std::string& name) override;
  std::unique_ptr<OutputFile> open_output(const std::string& name) override;
  std::unique_ptr<OutputFile> open_append(const std::string& name) override;
  using FileSystem::open_replacement;
  std::unique_ptr<OutputFile> open_replacement(const std::string& name, const std::string& new_file_name) override;
  FileIdentity identify(const std::string& name) override;
  void remove(const std::string& name) override;
  std::string full_path(const std::string& name) override { return files_.full_path(name); }
  std::string cannot_write(const std::string& name) override;

 private:
  std::unique_ptr<OutputFile> drawing_first(std::unique_ptr<OutputFile> file);

  FileSystem& files_;
  DrawScreen draw_;
};

// A serial port that draws before it closes.
class DrawFirstSerialPort : public SerialPort {
 public:
  DrawFirstSerialPort(std::unique_ptr<SerialPort> port, DrawScreen draw)
      : port_(std::move(port)), draw_(std::move(draw)) {}

  void write(std::string_view bytes) override { port_->write(bytes); }
  std::size_t waiting() override { return port_->waiting(); }
  std::string_view peek() override { return port_->peek(); }
  std::string read(std::size_t n) override { return port_->read(n); }
  void close() override;
  std::string open_warning() const override { return port_->open_warning(); }

 private:
  std::unique_ptr<SerialPort> port_;
  DrawScreen draw_;
};

}  // namespace skyrelay
