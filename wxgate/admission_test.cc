/*
 * Drives one Admission through both bounds, with a total of 5 and 2 per address, then frees places
 * one at a time to see which bound answers next.
 */
#include "wxgate/admission.h"

#include <gtest/gtest.h>

namespace wxgate {
namespace {

TEST(AdmissionTest, BoundsTheCallsAndTheCallsOfOneAddress) {
  ServiceSettings service;
  service.max_sessions = 5;
  service.max_per_address = 2;
  Admission admission(service);
  EXPECT_EQ(admission.admit("192.0.2.1"), Admitted::yes);
  EXPECT_EQ(admission.admit("192.0.2.1"), Admitted::yes);
  EXPECT_EQ(admission.admit("192.0.2.1"), Admitted::too_many_from_address);
  EXPECT_EQ(admission.admit("192.0.2.2"), Admitted::yes);
  EXPECT_EQ(admission.admit("192.0.2.2"), Admitted::yes);
  EXPECT_EQ(admission.admit("192.0.2.3"), Admitted::yes);
  // Two, two and one calls make 5, so a new address meets the total bound.
  EXPECT_EQ(admission.admit("192.0.2.4"), Admitted::too_many_calls);
  EXPECT_EQ(admission.calls(), 5);
  // A refused call took nothing: one end makes room for one more.
  admission.release("192.0.2.1");
  EXPECT_EQ(admission.admit("192.0.2.4"), Admitted::yes);
  // The first address holds only one call by now, yet the answer is the total bound, which admit()
  // tests first.
  EXPECT_EQ(admission.admit("192.0.2.1"), Admitted::too_many_calls);
  admission.release("192.0.2.4");
  EXPECT_EQ(admission.admit("192.0.2.1"), Admitted::yes);
  EXPECT_EQ(refusal_note(Admitted::too_many_calls, service), "bound: 5 calls at once");
  EXPECT_EQ(refusal_note(Admitted::too_many_from_address, service), "bound: 2 calls at once from one address");
}

}  // namespace
}  // namespace wxgate
