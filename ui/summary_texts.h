// What the summary shows, the same in every interface: the kilobyte
// rounding of the byte counter, and the Torvane form's own texts.
#pragma once

#include <cstdint>

// Kilobytes shown for a byte count: rounded to the nearest kilobyte, a
// remainder of exactly 512 rounding down, and any nonzero amount below 1024
// showing 1. The count is 64-bit, so runs of 4 GiB and more are shown whole;
// past 2^32 - 1 kilobytes (4 TiB) the value stays there.
uint32_t KilobytesShown(uint64_t bytes);

// The maker's web site (what the Web site button opens) and the thank-you
// text naming it.
#define TORVANE_WEB_SITE "https://www.torvane.example/"
constexpr char WebSiteAddress[] = TORVANE_WEB_SITE;
constexpr char TorvaneThanksText[] =
    "Thank you for using Torvane.\n"
    "\n"
    "For news, updates and help, visit our web site at " TORVANE_WEB_SITE;
