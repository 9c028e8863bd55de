/*
 * Holds the texts the case-restoration engine looks for and the texts it writes over them, one
 * table for each kind of word. The engine tests the rows in the order given, at each position of a
 * line, so moving a row can change a report. Blanks in a window are part of the match: they decide
 * whether a word is also found inside a longer one. The header has to be included here, because
 * its extern declarations give these constants external linkage. An array with fewer rows than its
 * size still compiles and ends in empty rows, so the size and the rows must change together.
 */
#include "edit/word_tables.h"

namespace skyrelay::edit {

// Rows whose two texts are equal still matter: they mark small words that stay in lower case where
// other heading words get a capital. " pm" and " am" have no trailing blank and so also match at
// the end of a line. The time zones need one, which is why a heading ending in "EDT" comes out as
// "Edt".
const std::array<CaseRule, 17> title_exceptions{{
    {" or ", " or "},
    {" of ", " of "},
    {" it ", " it "},
    {" by ", " by "},
    {" pm", " PM"},
    {" am", " AM"},
    {" for ", " for "},
    {" the ", " the "},
    {" and ", " and "},
    {" est ", " EST "},
    {" edt ", " EDT "},
    {" cst ", " CST "},
    {" cdt ", " CDT "},
    {" mst ", " MST "},
    {" mdt ", " MDT "},
    {" pst ", " PST "},
    {" pdt ", " PDT "},
}};

// These are compared with the start of a line, so they have no leading blank. "san " cannot match
// a line starting with "santa ", because its fourth character is a blank. "la " and "el " stand
// here although place_prefixes lists them only with a leading blank, so a line starting with "LA
// CROSSE" gets its blank line but keeps its lower case.
const std::array<std::string_view, 7> blank_line_prefixes{{
    "los ",
    "las ",
    "san ",
    "santa ",
    "new ",
    "la ",
    "el ",
}};

// Most prefixes come as a pair, one row for use after a blank and one without it that also matches
// at the line start. Case matters in the match, so once " los " has become " Los ", the "los " row
// no longer matches one position further on. The word after a prefix gets a capital too: "the la
// crosse area" becomes "the La Crosse Area", though no table lists "crosse".
const std::array<PrefixRule, 12> place_prefixes{{
    {" los ", " Los ", 'l', true},
    {"los ", "Los ", 'l', false},
    {" las ", " Las ", 'l', true},
    {"las ", "Las ", 'l', false},
    {" san ", " San ", 's', true},
    {"san ", "San ", 's', false},
    {" santa ", " Santa ", 's', true},
    {"santa ", "Santa ", 's', false},
    {" new ", " New ", 'n', true},
    {"new ", "New ", 'n', false},
    {" la ", " La ", 'l', true},
    {" el ", " El ", 'e', true},
}};

// Each shorter window is the beginning of the longer ones, so the longest has to be tested first.
// In ".  low" the letter stands 3 characters after the period; the offset 2 of the second row
// would point at a blank instead.
const std::array<PeriodRule, 3> period_rules{{
    {".  ", 3},
    {". ", 2},
    {".", 1},
}};

// The blanks on both sides keep these from matching inside words: without them " am " would be
// found in "camp" and " est " in "western".
const std::array<CaseRule, 10> time_words{{
    {" pm ", " PM "},
    {" am ", " AM "},
    {" est ", " EST "},
    {" edt ", " EDT "},
    {" cst ", " CST "},
    {" cdt ", " CDT "},
    {" mst ", " MST "},
    {" mdt ", " MDT "},
    {" pst ", " PST "},
    {" pdt ", " PDT "},
}};

// Full names have no blanks and so match before a comma, a period or the line end as well. The
// short forms end in a blank, which keeps "mon " from matching "month" and "sun " from matching
// "sunny".
const std::array<CaseRule, 14> weekday_words{{
    {"monday", "Monday"},
    {"tuesday", "Tuesday"},
    {"wednesday", "Wednesday"},
    {"thursday", "Thursday"},
    {"friday", "Friday"},
    {"saturday", "Saturday"},
    {"sunday", "Sunday"},
    {"mon ", "Mon "},
    {"tue ", "Tue "},
    {"wed ", "Wed "},
    {"thu ", "Thu "},
    {"fri ", "Fri "},
    {"sat ", "Sat "},
    {"sun ", "Sun "},
}};

// May has only its full name with a trailing blank and no abbreviation row.
const std::array<CaseRule, 23> month_words{{
    {"january", "January"},     {"february", "February"}, {"march", "March"},       {"april", "April"},
    {"may ", "May "},           {"june", "June"},         {"july", "July"},         {"august", "August"},
    {"september", "September"}, {"october", "October"},   {"november", "November"}, {"december", "December"},
    {"jan ", "Jan "},           {"feb ", "Feb "},         {"mar ", "Mar "},         {"apr ", "Apr "},
    {"jun ", "Jun "},           {"jul ", "Jul "},         {"aug ", "Aug "},         {"sep ", "Sep "},
    {"oct ", "Oct "},           {"nov ", "Nov "},         {"dec ", "Dec "},
}};

// The leading blank keeps "red" from matching at the end of words such as "scattered". With no
// trailing blank, a colour is also found before punctuation and at the line end.
const std::array<CaseRule, 8> color_words{{
    {" red", " Red"},
    {" blue", " Blue"},
    {" gray", " Gray"},
    {" white", " White"},
    {" black", " Black"},
    {" green", " Green"},
    {" yellow", " Yellow"},
    {" orange", " Orange"},
}};

// Rows without blanks fire inside longer words on purpose: "chica" gives
// Chicago, "mount" gives Mountains.
const std::array<CaseRule, 57> place_words{{
    {"bad", "Bad"},
    {"bay", "Bay"},
    {"isle", "Isle"},
    {"palm", "Palm"},
    {"yuma", "Yuma"},
    {"rio ", "Rio "},
    {"mt. ", "Mt. "},
    {"orov", "Orov"},
    {"cove", "Cove"},
    {"baca", "Baca"},
    {"lode", "Lode"},
    {"page", "Page"},
    {"lake", "Lake"},
    {"park", "Park"},
    {"luis", "Luis"},
    {"paso", "Paso"},
    {"area", "Area"},
    {"city", "City"},
    {"zone", "Zone"},
    {"mesa", "Mesa"},
    {"keys", "Keys"},
    {"beach", "Beach"},
    {"swamp", "Swamp"},
    {"marsh", "Marsh"},
    {"saint", "Saint"},
    {"mount", "Mount"},
    {"costa", "Costa"},
    {"bluff", "Bluff"},
    {"chico", "Chico"},
    {"chica", "Chica"},
    {"sacra", "Sacra"},
    {"state", "State"},
    {"river", "River"},
    {"coast", "Coast"},
    {" erie ", " Erie "},
    {"issued", "Issued"},
    {"island", "Island"},
    {"martin", "Martin"},
    {"obispo", "Obispo"},
    {"mother", "Mother"},
    {"valley", "Valley"},
    {"metro ", "Metro "},
    {"county", "County"},
    {"revised", "Revised"},
    {"updated", "Updated"},
    {"ontario", "Ontario"},
    {"superior", "Superior"},
    {"paradise", "Paradise"},
    {"forecast", "Forecast"},
    {"vicinity", "Vicinity"},
    {"highland", "Highland"},
    {"corrected", "Corrected"},
    {"metroplex", "Metroplex"},
    {"panhandle", "Panhandle"},
    {"peninsula", "Peninsula"},
    {"correction", "Correction"},
    {"metropolitan", "Metropolitan"},
}};

// The compound names contain "western" or "eastern", and both rows take effect. "southwestern"
// gets its first capital at position 0, and the "western" row then matches at position 5, which
// gives "SouthWestern". The tests expect that spelling.
const std::array<CaseRule, 9> direction_words{{
    {"western", "Western"},
    {"central", "Central"},
    {"eastern", "Eastern"},
    {"northern", "Northern"},
    {"southern", "Southern"},
    {"southwestern", "Southwestern"},
    {"northwestern", "Northwestern"},
    {"southeastern", "Southeastern"},
    {"northeastern", "Northeastern"},
}};

// The forms with a capital first letter catch a holiday whose first letter a
// period or the sentence carry has already capitalised.
const std::array<CaseRule, 7> holiday_words{{
    {"christmas", "Christmas"},
    {"labor day", "Labor Day"},
    {"Labor day", "Labor Day"},
    {"halloween", "Halloween"},
    {"thanksgiving", "Thanksgiving"},
    {"memorial day", "Memorial Day"},
    {"Memorial day", "Memorial Day"},
}};

// Louisiana has no row: " la " is a place prefix and is written as La first.
// Three replacements are one character short and leave the window's trailing
// blank as it is.
const std::array<CaseRule, 42> state_abbreviations{{
    {" oh ", " OH "}, {" ut ", " UT "}, {" ia ", " IA "}, {" dc ", " DC "}, {" tx ", " TX "}, {" me ", " ME "},
    {" nv ", " NV "}, {" ks ", " KS "}, {" wy ", " WY"},  {" mo ", " MO "}, {" az ", " AZ"},  {" ga ", " GA "},
    {" fl ", " FL "}, {" al ", " AL "}, {" ny ", " NY "}, {" va ", " VA "}, {" co ", " CO "}, {" ky ", " KY"},
    {" ar ", " AR "}, {" ok ", " OK "}, {" mi ", " MI "}, {" il ", " IL "}, {" ne ", " NE "}, {" md ", " MD "},
    {" de ", " DE "}, {" tn ", " TN "}, {" mn ", " MN "}, {" wi ", " WI "}, {" nj ", " NJ "}, {" nm ", " NM "},
    {" wa ", " WA "}, {" ca ", " CA "}, {" ms ", " MS "}, {" ct ", " CT "}, {" sd ", " SD "}, {" ri ", " RI "},
    {" nd ", " ND "}, {" pa ", " PA "}, {" wv ", " WV "}, {" nh ", " NH "}, {" sc ", " SC "}, {" nc ", " NC "},
}};

// "mexi" and "canad" are word beginnings (Mexico, Canada, Canadian). The
// misspelt "deleware" is the form the service's reports are matched against.
const std::array<CaseRule, 45> state_names{{
    {"mexi", "Mexi"},
    {"ohio", "Ohio"},
    {"utah", "Utah"},
    {"iowa", "Iowa"},
    {"canad", "Canad"},
    {"d. c.", "D. C."},
    {"texas", "Texas"},
    {"maine", "Maine"},
    {"oregon", "Oregon"},
    {"nevada", "Nevada"},
    {"kansas", "Kansas"},
    {"indiana", "Indiana"},
    {"wyoming", "Wyoming"},
    {"montana", "Montana"},
    {"arizona", "Arizona"},
    {"georgia", "Georgia"},
    {"florida", "Florida"},
    {"alabama", "Alabama"},
    {"virginia", "Virginia"},
    {"colorado", "Colorado"},
    {"kentucky", "Kentucky"},
    {"arkansas", "Arkansas"},
    {"oklahoma", "Oklahoma"},
    {"missouri", "Missouri"},
    {"illinois", "Illinois"},
    {"nebraska", "Nebraska"},
    {"michigan", "Michigan"},
    {"maryland", "Maryland"},
    // The misspelling "deleware", in the window and the replacement, is kept on purpose.
    {"deleware", "Deleware"},
    {"tennessee", "Tennessee"},
    {"minnesota", "Minnesota"},
    {"wisconsin", "Wisconsin"},
    {"louisiana", "Louisiana"},
    {"washington", "Washington"},
    {"california", "California"},
    {"mississippi", "Mississippi"},
    {"connecticut", "Connecticut"},
    {"south dakota", "South Dakota"},
    {"rhode island", "Rhode Island"},
    {"north dakota", "North Dakota"},
    {"pennsylvania", "Pennsylvania"},
    {"massachusetts", "Massachusetts"},
    {" west virginia", " West Virginia"},
    {"south carolina", "South Carolina"},
    {"north carolina", "North Carolina"},
}};

// The last row contains the " vicinity forecast" row from its fifth character on. It differs by
// covering " and", which stays in lower case in its replacement.
const std::array<CaseRule, 6> forecast_titles{{
    {" county forecast", " County Forecast"},
    {" metropolitan forecast", " Metropolitan Forecast"},
    {" metroplex forecast", " Metroplex Forecast"},
    {" area forecast", " Area Forecast"},
    {" vicinity forecast", " Vicinity Forecast"},
    {" and vicinity forecast", " and Vicinity Forecast"},
}};

// The blank at the end is part of the 25 characters. A line that ends right after "service"
// therefore does not match and keeps the phrase in lower case.
const CaseRule office_phrase{"national weather service ", "National Weather Service "};

}  // namespace skyrelay::edit
