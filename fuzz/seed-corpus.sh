#!/bin/sh
# Writes the seed corpus of each fuzz target into DIRECTORY/<target>/, made
# from the sample reports of modem-sim and the configuration of a plain call.
# Usage: fuzz/seed-corpus.sh DIRECTORY
set -eu

out=$1
root=$(cd "$(dirname "$0")/.." && pwd)
reports="$root/tools/modem-sim/reports"
rs=$(printf '\036')  # between answers, between the two captures
us=$(printf '\037')  # within an answer: the rest five seconds later

mkdir -p "$out/configuration_fuzz" "$out/edit_filter_fuzz" "$out/case_engine_fuzz" "$out/service_dialogue_fuzz" \
  "$out/uucp_lock_text_fuzz" "$out/request_reader_fuzz" "$out/telnet_filter_fuzz" \
  "$out/gateway_config_fuzz" "$out/nws_json_fuzz" "$out/nws_product_text_fuzz" "$out/nws_board_text_fuzz"

# Prints each value as a line of SR.CFG, ended by CR LF.
config() { for value in "$@"; do printf '%s\r\n' "$value"; done; }
# A sample report with the CR LF line ends of the line.
report() { sed 's/$/\r/' "$reports/$1"; }

config COM1: 2400 CMH CMH2.DAT 18005550123 ATDT ATZ OH COLOR 15 1 3 LOG BEEP 18005550199 FULL OH2.DAT YES \
  >"$out/configuration_fuzz/plain.cfg"
config COM2: 19200 "NEW YOR" NY.TXT 5551234 ATDP NONE NY MONO 7 0 0 NOLOG QUIET NONE JET NYS.TXT NO \
  >"$out/configuration_fuzz/mono-jet.cfg"
config COM1: 300 CVG CVG2.DAT 18005550123 ATDT "AT&F&C1&D2" IN COLOR 16 9 99 LOG BEEP "1-800-555-0199" \
  >"$out/configuration_fuzz/short-and-out-of-range.cfg"

# The captures as the dialogue stores them: the echoed request first, the
# blank (and for the state, the ">") of the next prompt last.
for mode in 0 1; do
  for pair in CMH:OH CVG:IN NEW_YOR:OH; do
    area=${pair%:*}
    state=${pair#*:}
    {
      printf '%s' "$mode"
      printf 'METRO %s\r\n' "$area" | tr _ ' '
      report "METRO-$area.txt"
      printf ' %s' "$rs"
      printf 'FP %s\r\n' "$state"
      report "FP-$state.txt"
      printf ' >'
    } >"$out/edit_filter_fuzz/$mode-$area-$state"
  done
done

# A local forecast the service calls unavailable: the run is still obtained,
# with the old local report kept. A line longer than the edit holds at once.
for mode in 0 1; do
  {
    printf '%sMETRO XYZ\r\nThe local forecast for XYZ is unavailable.\r\n\r\n %s' "$mode" "$rs"
    printf 'FP OH\r\n'
    report FP-OH.txt
    printf ' >'
  } >"$out/edit_filter_fuzz/$mode-unavailable-local"
  {
    printf '%sMETRO CMH\r\n' "$mode"
    report METRO-CMH.txt | head -n 12
    head -c 70000 /dev/zero | tr '\0' 'W'
    printf '.\r\n'
    report METRO-CMH.txt | tail -n 12
    printf ' %s' "$rs"
    printf 'FP OH\r\n'
    report FP-OH.txt
    printf ' >'
  } >"$out/edit_filter_fuzz/$mode-long-line"
done

# Body lines with and without a sentence carried in, and heading lines.
for file in METRO-CMH.txt METRO-CVG.txt FP-OH.txt FP-IN.txt; do
  { printf '0'; cat "$reports/$file"; } >"$out/case_engine_fuzz/body-$file"
  { printf '2'; cat "$reports/$file"; } >"$out/case_engine_fuzz/carried-$file"
  { printf '1'; head -n 8 "$reports/$file"; } >"$out/case_engine_fuzz/title-$file"
done
# A report run together and cut into body lines about the edges of the
# blocks of 64 positions in which the engine takes a line.
for width in 63 64 65 127 128 129 200; do
  { printf '2'; tr '\n' ' ' <"$reports/FP-OH.txt" | fold -w "$width"; } >"$out/case_engine_fuzz/width-$width"
done

# One call as modem and service answer it, line by line: the init command,
# the dial (CONNECT, then the greeting), METRO, FP, BYE, ATH1, ATH0.
greeting="${us}\r\nWEATHERMATION WEATHER INFORMATION SERVICE\r\nENTER COMMAND >"
call() {  # call GREETING-PROMPT [ANSWER-TO-THE-ACCESS-CODE]
  printf 'ATZ\r\r\nOK\r\n%s' "$rs"
  printf "ATDT18005550123\r\r\nCONNECT 2400\r\n$1%s" "$rs"
  if [ $# -gt 1 ]; then printf "$2%s" "$rs"; fi
  printf 'METRO CMH\r\n'
  report METRO-CMH.txt
  printf '\r\nENTER COMMAND >%s' "$rs"
  printf 'FP OH\r\n'
  report FP-OH.txt
  printf '\r\nENTER COMMAND >%s' "$rs"
  printf '\r\nTHANK YOU FOR CALLING\r\n%s\r\nNO CARRIER\r\n%s' "$us" "$rs"
  printf 'ATH1\r\r\nOK\r\n%sATH0\r\r\nOK\r\n' "$rs"
}
call "$greeting" >"$out/service_dialogue_fuzz/call"
call "${us}\r\nACCESS CODE\r\n>" "\r\nENTER COMMAND >" >"$out/service_dialogue_fuzz/call-with-access-code"
printf 'ATZ\r\r\nOK\r\n%sATDT18005550123\r\r\nBUSY\r\n%sATH0\r\r\nOK\r\n' "$rs" "$rs" \
  >"$out/service_dialogue_fuzz/busy"

# Lock files as programs write them, and as nobody should: HDB, short, the
# binary form of old programs, numbers no process can have.
printf '      1234\n' >"$out/uucp_lock_text_fuzz/hdb"
printf '77' >"$out/uucp_lock_text_fuzz/short"
printf '\322\004\000\000' >"$out/uucp_lock_text_fuzz/binary"
printf '4294967297\n' >"$out/uucp_lock_text_fuzz/beyond-pid-t"
printf '         0\n' >"$out/uucp_lock_text_fuzz/zero"

# Callers of wxgate: a plain dialogue, one read at a time; requests for
# nothing configured and for paths; an overlong line; a telnet client's
# opening; a caller that stops after the greeting.
printf 'METRO CMH\r%sFP OH\r%sBYE\r' "$rs" "$rs" >"$out/request_reader_fuzz/dialogue"
printf 'metro cmh\r\nfp oh\r\nbye\r\n' >"$out/request_reader_fuzz/lower-case-crlf"
printf 'METRO ../../etc/passwd\rFP /srv/oh.txt\rMETRO NEW YOR\rHELP\rBYE\r' >"$out/request_reader_fuzz/unavailable"
{ head -c 300 /dev/zero | tr '\0' 'x'; printf '\rMETRO CMH\r'; } >"$out/request_reader_fuzz/long-line"
printf '\377\375\001\377\373\003\377\372\030\000xterm\377\360METRO CMH\r\000BYE\r' \
  >"$out/request_reader_fuzz/telnet"
printf '%s%s%s' "$rs" "$rs" "$rs" >"$out/request_reader_fuzz/silent"

# Telnet: the first byte picks the split; negotiations, a subnegotiation,
# IAC IAC, CR NUL, a command cut off at the end.
printf '\002\377\375\001\377\373\003METRO CMH\r\000' >"$out/telnet_filter_fuzz/negotiation"
printf '\005\377\372\030\000xterm\377\377x\377\360FP OH\r' >"$out/telnet_filter_fuzz/subnegotiation"
printf '\001a\377\377b\377\361c\377' >"$out/telnet_filter_fuzz/iac-iac-and-nop"
printf '\003METRO CMH\rFP OH\rBYE\r' >"$out/telnet_filter_fuzz/plain"

# wxgate's configuration: a plain one, and one with a problem on every
# kind of line.
printf '[service]\nlisten = 127.0.0.1:6402\ncase = upper\n\n[metro CMH]\nsource = file cmh.txt\n[fp OH]\nsource = file /srv/oh.txt\n[metro "NEW YOR"]\nsource = file ny.txt\n' \
  >"$out/gateway_config_fuzz/plain.conf"
printf '\357\273\277[service]\r\nmax_sessions = 0\r\n  case = asis\r\nurl: x = y\r\n[metro TOOLONGAREA]\r\nsource = ftp x\r\n[fp]\r\n[fp OH\r\nsource =\r\n' \
  >"$out/gateway_config_fuzz/problems.conf"

# The NWS API's recorded answers; the products' text; forecast periods as
# board text, with words that would begin a dropped line.
samples="$root/tests/nws/samples"
for file in "$samples"/*.json "$samples"/*.html; do cp "$file" "$out/nws_json_fuzz/"; done
for file in "$samples"/product-*.json; do
  python3 -c 'import json, sys; sys.stdout.write(json.load(open(sys.argv[1]))["productText"])' "$file" \
    >"$out/nws_product_text_fuzz/$(basename "$file" .json).txt"
done
printf 'TXZ229>234-239>247-031015-\nAREA-\n.TODAY...SUNNY.\n$$\n' >"$out/nws_product_text_fuzz/range"
printf 'IAZ004>007-015>017-\n081>086-092>097-011515-\nAREA-\n$$\n' >"$out/nws_product_text_fuzz/wrapped"
python3 -c 'import json, sys
for period in json.load(open(sys.argv[1]))["properties"]["periods"]:
    print("." + period["name"].upper() + "..." + period["detailedForecast"])' \
  "$samples/zones-forecast-PRZ001-forecast.geo.json" >"$out/nws_board_text_fuzz/periods"
printf 'Kidder County KILLDEER Weather Session METRO FP DCC $5 HAZARDS A ZONE near 5 mph' \
  >"$out/nws_board_text_fuzz/dropped-words"
printf 'ab %s and more' "$(head -c 90 /dev/zero | tr '\0' W)" >"$out/nws_board_text_fuzz/long-word"
