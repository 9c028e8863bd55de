/*
 * Holds the text of a first configuration file as one literal, ready to be written out unchanged.
 * The service keys are all commented out, so the file as written sets none of them; what is live
 * is the empty [service] header and two request sections, each with one file source under a
 * relative path.
 */
#include "wxgate/starting_config.h"

namespace wxgate {

// The text is fixed and filled in from nothing, so a key or default changed in the reader must be
// changed here by hand too.
std::string starting_config_text() {
  // A raw literal: the text starts right after the opening parenthesis, so the file has no blank
  // first line, and whatever stands before the closing mark, '#' lines included, lands in the
  // file. A C++ comment put inside would land there too.
  return R"(# wxgate: the weather service's end of the line. See wxgate(1).
# Lines starting with # or ; are comments; every key is "key = value".

[service]
# Where to listen for calls: a numeric IPv4 address, or IPv6 in brackets.
# listen = 127.0.0.1:6402
# A directory for sources that keep what they fetched.
# cache = /var/cache/wxgate
# Replies in capitals, as the service sends them (upper), or as the source has them (asis).
# case = upper
# Ask callers for this access code before the greeting (as modem-sim --challenge).
# access_code = KQVK
# Started as root, the gateway runs as this user.
# user = nobody
# The bounds of a call; each one is logged when it bites.
# max_sessions = 64
# max_per_address = 4
# max_request = 80
# max_unrecognized = 3
# idle_seconds = 120
# call_seconds = 600
# answer_seconds = 20
# For the National Weather Service sources (zfp, zone, point, regions):
# the gateway's name and a contact, which NWS asks of every client; the
# gateway refuses to start with an NWS source and no contact here.
# user_agent = mybbs-wxgate/1.0 (sysop@mybbs.example.org)
# How often they are asked in the background, how old a last good reply
# may be when the API cannot be reached, and the API itself.
# refresh = 30m
# max_stale = 36h
# api = https://api.weather.gov

# One section per request, named as SR.CFG writes the area or state
# ([metro "NEW YOR"] for an area with a blank). Each "source = KIND ARGS"
# line is tried in order until one gives a report of at least 9 lines.
# A request with no section here is answered "unavailable".
# "source = file PATH" reads a text file at each call; a relative PATH is
# taken from the directory of this file. "wxgate --suggest metro CMH" and
# "wxgate --suggest fp OH" print NWS sections ready to paste:
#   source = zfp ILN OHZ055          the office's Zone Forecast Product, cut to the zone
#   source = zone OHZ055             the zone's forecast periods
#   source = point 39.9907,-82.8769  the forecast for a point
#   source = regions                 a state summary of the section's lines
#                                    "region = NAME | ZONE", with "title = ..."
#                                    and "periods = 2"

[metro CMH]
source = file reports/METRO-CMH.txt

[fp OH]
source = file reports/FP-OH.txt
)";
}

}  // namespace wxgate
