#include "platform/draw_first.h"

namespace skyrelay {

namespace {

class DrawFirstInputFile : public InputFile {
 public:
  DrawFirstInputFile(std::unique_ptr<InputFile> file, const DrawScreen& draw) : file_(std::move(file)), draw_(draw) {}
  std::size_t read(char* buffer, std::size_t size) override {
    draw_();
    return file_->read(buffer, size);
  }

 private:
  std::unique_ptr<InputFile> file_;
  DrawScreen draw_;
};

class DrawFirstOutputFile : public OutputFile {
 public:
  DrawFirstOutputFile(std::unique_ptr<OutputFile> file, const DrawScreen& draw)
      : file_(std::move(file)), draw_(draw) {}
  void write(std::string_view bytes) override {
    draw_();
    file_->write(bytes);
  }
  void close() override {
    draw_();
    file_->close();
  }

 private:
  std::unique_ptr<OutputFile> file_;
  DrawScreen draw_;
};

}  // namespace

std::unique_ptr<InputFile> DrawFirstFileSystem::open_input(const std::string& name) {
  draw_();
  return std::make_unique<DrawFirstInputFile>(files_.open_input(name), draw_);
}

std::unique_ptr<OutputFile> DrawFirstFileSystem::open_output(const std::string& name) {
  draw_();
  return drawing_first(files_.open_output(name));
}

std::unique_ptr<OutputFile> DrawFirstFileSystem::open_append(const std::string& name) {
  draw_();
  return drawing_first(files_.open_append(name));
}

std::unique_ptr<OutputFile> DrawFirstFileSystem::open_replacement(const std::string& name,
                                                                  const std::string& new_file_name) {
  draw_();
  return drawing_first(files_.open_replacement(name, new_file_name));
}

FileIdentity DrawFirstFileSystem::identify(const std::string& name) {
  draw_();
  return files_.identify(name);
}

void DrawFirstFileSystem::remove(const std::string& name) {
  draw_();
  files_.remove(name);
}

std::unique_ptr<OutputFile> DrawFirstFileSystem::drawing_first(std::unique_ptr<OutputFile> file) {
  return std::make_unique<DrawFirstOutputFile>(std::move(file), draw_);
}

void DrawFirstSerialPort::close() {
  draw_();
  port_->close();
}

std::string DrawFirstFileSystem::cannot_write(const std::string& name) {
  draw_();
  return files_.cannot_write(name);
}

}  // namespace skyrelay
