/*
 * Holds the exact text the recorder is expected to print: a one-line usage synopsis, the tail that
 * follows an error message, and a help screen whose descriptions wrap under a fixed indent.
 */
#pragma once

// The recorder's usage synopsis and 80-column help screen as users must see
// them, written out by hand rather than built by the code under test.

#include <string>

namespace lensmoor::test {

// Shared by the error tail and the help screen, so both change together. The adjacent literals
// join into one line with no newline.
inline const std::string kUsage =
    "lensmoor [--list] [--frame-rate <frame-rate>] [--bitrate <bitrate>] "
    "[--resolution <resolution>] [--video-device <video-device>] "
    "[--audio-device <audio-device>] [--output-file <output-file>]";

// Printed after the error message itself. It ends in a newline, and its second line is indented
// two spaces.
inline const std::string kErrorTail = "Usage: " + kUsage + "\n  See 'lensmoor --help' for more information.\n";

// The column where option descriptions start. For example, "  -l, --list" is 12 characters, and 14
// blanks bring it to 26.
inline const std::string kBlanks26(26, ' ');

// An option whose name reaches past column 26 puts its description on the next line, indented by
// kBlanks26. Wrapped lines stay within 80 columns, and the screen ends with a blank line.
inline const std::string kHelpAt80 =
    "USAGE: " + kUsage + "\n" +
    "\n"
    "OPTIONS:\n"
    "  -l, --list              Lists available input devices and their available\n" +
    kBlanks26 + "frame rates\n" + "  -f, --frame-rate <frame-rate>\n" + kBlanks26 +
    "The frame rate to use on the input device\n" +
    "  -b, --bitrate <bitrate> The bitrate to use when writing the video file. E.g.\n" + kBlanks26 +
    "'2M', '2048K', 2097152\n" + "  -r, --resolution <resolution>\n" + kBlanks26 +
    "The resolution of the video. One of 320x240, 640x480,\n" + kBlanks26 + "960x540, 1280x720, 1920x1080\n" +
    "  -v, --video-device <video-device>\n" + kBlanks26 + "The name of the video input device to capture from\n" +
    "  -a, --audio-device <audio-device>\n" + kBlanks26 + "The name of the audio input device to capture from\n" +
    "  -o, --output-file <output-file>\n" + kBlanks26 + "The path of the output file to write to\n" +
    "  -h, --help              Show help information.\n" + "\n";

}  // namespace lensmoor::test
