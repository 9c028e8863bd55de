/*
 * Simulates the machine around the program on a virtual clock that wait_until moves forward. Bytes
 * from the peer wait in deliveries_ until they are due, then pass into receive_queue_, from which
 * the serial port reads; bytes the program writes reach the peer at once. Key presses and actions
 * are likewise kept by their time. The port object refers to the platform and must not outlive it,
 * while peer and platform point at each other and unlink when either is destroyed.
 */
#include "tests/support/sim_platform.h"

#include <algorithm>

#include "platform/runtime_error.h"

namespace skyrelay::testing {

class SimPlatform::TranscriptListener : public RowListener {
 public:
  explicit TranscriptListener(std::vector<std::string>& lines) : lines_(lines) {}
  void row_finished(std::string_view text) override { lines_.emplace_back(text); }

 private:
  std::vector<std::string>& lines_;
};

void SimLine::send(std::string_view bytes, Millis delay) {
  auto& deliveries = platform_.deliveries_;
  const Millis at = platform_.now_ + delay;
  // Deliveries keep their order even when a later one has a shorter delay.
  const Millis ordered_at = deliveries.empty() ? at : std::max(at, deliveries.back().at);
  // At time 0, a send delayed by 1000 ms followed by one of 200 ms makes both due at 1000.
  // deliver_due relies on this order, as it stops at the first entry not yet due.
  deliveries.push_back(SimPlatform::Delivery{ordered_at, std::string(bytes)});
}

Millis SimLine::now() const { return platform_.now_; }

class SimSerialPort : public SerialPort {
 public:
  SimSerialPort(SimPlatform& platform, std::string warning) : platform_(platform), warning_(std::move(warning)) {}
  ~SimSerialPort() override { hang_up(); }

  void write(std::string_view bytes) override {
    platform_.check_serial_fault();
    platform_.line_.received_.append(bytes);
    if (platform_.peer_ != nullptr) platform_.peer_->on_bytes(platform_.line_, bytes);
  }
  std::size_t waiting() override {
    platform_.check_serial_fault();
    platform_.deliver_due();
    if (platform_.overflowed_) {
      // Cleared before the throw, so an overflow is reported once and the next call can count the
      // bytes that were kept.
      platform_.overflowed_ = false;
      throw RuntimeError(error_number::comm_buffer_overflow);
    }
    return platform_.receive_queue_.size();
  }
  std::string_view peek() override {
    waiting();
    return platform_.receive_queue_;
  }
  std::string read(std::size_t n) override {
    platform_.check_serial_fault();
    n = std::min(n, platform_.receive_queue_.size());
    std::string bytes = platform_.receive_queue_.substr(0, n);
    platform_.receive_queue_.erase(0, n);
    return bytes;
  }
  void close() override { hang_up(); }
  std::string open_warning() const override { return warning_; }
  std::string device() const override { return platform_.serial_device_; }
  std::string device_line() const override { return platform_.serial_device_line_; }

 private:
  void hang_up() {
    // close() and the destructor both come here; the flag keeps the peer from hearing of one
    // closing twice.
    if (!platform_.line_.port_open_) return;
    platform_.line_.port_open_ = false;
    if (platform_.peer_ != nullptr) platform_.peer_->on_close(platform_.line_);
  }
  SimPlatform& platform_;
  std::string warning_;
};

SimPlatform::SimPlatform() : listener_(std::make_unique<TranscriptListener>(transcript_)) {
  console_.set_row_listener(listener_.get());
}

SimPlatform::~SimPlatform() {
  console_.set_row_listener(nullptr);
  set_peer(nullptr);
}

SimPeer::~SimPeer() {
  if (attached_to_ != nullptr) attached_to_->set_peer(nullptr);
}

void SimPlatform::set_peer(SimPeer* peer) {
  if (peer_ != nullptr) peer_->attached_to_ = nullptr;
  peer_ = peer;
  if (peer_ != nullptr) peer_->attached_to_ = this;
}

std::optional<Millis> SimPlatform::next_happening() const {
  std::optional<Millis> next;
  auto consider = [&next](Millis at) { next = next ? std::min(*next, at) : at; };
  // Deliveries count only while the port is open: wait_until does not take them otherwise, and the
  // clock would stick at their time.
  if (!deliveries_.empty() && line_.port_open_) consider(deliveries_.front().at);
  if (!keys_.empty()) consider(keys_.begin()->first);
  if (!actions_.empty()) consider(actions_.begin()->first);
  return next;
}

void SimPlatform::wait_until(Millis deadline) {
  ++waits_;
  console_.finish_rows(false);
  Millis target = deadline;
  if (const auto next = next_happening()) target = std::min(target, *next);
  // May stop short of the deadline: from 100, with a deadline of 500 and a delivery at 120, the
  // clock goes to 120. The max keeps an overdue event from turning it back.
  now_ = std::max(now_, target);
  run_due_actions();
  // Actions ran first, so bytes they send without delay arrive in this same wait.
  if (line_.port_open_) deliver_due();
}

void SimPlatform::run_due_actions() {
  while (!actions_.empty() && actions_.begin()->first <= now_) {
    auto action = std::move(actions_.begin()->second);
    // Removed before it runs, because the action may add others; one that is already due runs in
    // this same loop.
    actions_.erase(actions_.begin());
    action();
  }
}

void SimPlatform::take_key_presses(std::vector<KeyPress>& presses) {
  while (!keys_.empty() && keys_.begin()->first <= now_) {
    presses.push_back(keys_.begin()->second);
    keys_.erase(keys_.begin());
  }
  if (press_condition_ && press_condition_()) {
    press_condition_ = nullptr;
    presses.push_back({conditional_key_, {}});
  }
}

void SimPlatform::deliver_due() {
  while (!deliveries_.empty() && deliveries_.front().at <= now_) {
    receive_queue_ += deliveries_.front().bytes;
    deliveries_.pop_front();
    if (receive_queue_.size() > receive_capacity_) {
      // The newest bytes are lost: with room for 10, 8 held and 5 arriving, 2 of the 5 are kept.
      receive_queue_.resize(receive_capacity_);
      overflowed_ = true;
    }
  }
}

void SimPlatform::check_serial_fault() {
  // The check does not clear the fault, so later calls raise it again.
  if (serial_fault_ && now_ >= serial_fault_->first) throw RuntimeError(serial_fault_->second);
}

std::unique_ptr<SerialPort> SimPlatform::open_serial(const SerialSettings& settings) {
  if (serial_open_error_) {
    RuntimeError refused(*serial_open_error_);
    refused.set_notice(serial_open_notice_);
    if (serial_open_in_use_) refused.mark_port_in_use();
    throw refused;
  }
  last_serial_settings_ = settings;
  ++serial_opens_;
  // Opening flushes what was queued while no program had the port open.
  receive_queue_.clear();
  while (!deliveries_.empty() && deliveries_.front().at <= now_) deliveries_.pop_front();
  line_.port_open_ = true;
  // Comes after the flush, so that what the peer sends on opening is kept.
  if (peer_ != nullptr) peer_->on_open(line_);
  return std::make_unique<SimSerialPort>(*this, serial_open_warning_);
}

std::string SimPlatform::transcript_text() const {
  std::string text;
  for (const auto& line : transcript_) text += line + "\n";
  return text;
}

}  // namespace skyrelay::testing
