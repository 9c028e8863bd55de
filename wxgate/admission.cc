/*
 * Counts the calls in progress, in total and by address, under one lock, so each admit() that says
 * yes must be matched by one release(), while a refused call must not be released.
 */
#include "wxgate/admission.h"

namespace wxgate {

Admitted Admission::admit(const std::string& address) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (calls_ >= most_) return Admitted::too_many_calls;
  int& from_address = per_address_[address];
  if (from_address >= most_per_address_) return Admitted::too_many_from_address;
  ++from_address;
  ++calls_;
  return Admitted::yes;
}

void Admission::release(const std::string& address) {
  std::lock_guard<std::mutex> hold(mutex_);
  --calls_;
  auto found = per_address_.find(address);
  // Dropping the entry at zero keeps the map from growing with every address ever seen.
  if (found != per_address_.end() && --found->second <= 0) per_address_.erase(found);
}

int Admission::calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

std::string refusal_note(Admitted refusal, const ServiceSettings& service) {
  if (refusal == Admitted::too_many_calls) return "bound: " + std::to_string(service.max_sessions) + " calls at once";
  return "bound: " + std::to_string(service.max_per_address) + " calls at once from one address";
}

}  // namespace wxgate
