// Format: doc/format.md, section 7.2.
#include "engine/text_dictionary.h"

namespace nza {

// Supplies the letters that TextExpand writes for each group code, copying a row's full 8 bytes
// and counting its letters up to the first zero. Position fixes the code, so "the" at index 105 is
// byte 235; inserting or reordering entries would make already filtered data expand to different
// text.
const char kTextGroups[kGroupCount][8] = {
    "ac",  "ad",  "ai",  "al",  "am",  "an",  "ar",  "as",  "at",  "ea",  "ec",  "ed",  "ee",  "el",  "en",
    "er",  "es",  "et",  "id",  "ie",  "ig",  "il",  "in",  "io",  "is",  "it",  "of",  "ol",  "on",  "oo",
    "or",  "os",  "ou",  "ow",  "ul",  "un",  "ur",  "us",  "ba",  "be",  "ca",  "ce",  "co",  "ch",  "de",
    "di",  "ge",  "gh",  "ha",  "he",  "hi",  "ho",  "ra",  "re",  "ri",  "ro",  "rs",  "la",  "le",  "li",
    "lo",  "ld",  "ll",  "ly",  "se",  "si",  "so",  "sh",  "ss",  "st",  "ma",  "me",  "mi",  "ne",  "nc",
    "nd",  "ng",  "nt",  "pa",  "pe",  "ta",  "te",  "ti",  "to",  "th",  "tr",  "wa",  "ve",  "all", "and",
    "but", "dow", "for", "had", "hav", "her", "him", "his", "man", "mor", "not", "now", "one", "out", "she",
    "the", "was", "wer", "whi", "whe", "wit", "you", "any", "are", "that", "said", "with", "have", "this", "from",
    "were", "tion",
};

}  // namespace nza
