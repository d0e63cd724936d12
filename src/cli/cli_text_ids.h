// Numbers of kestory-cli's own texts (relative to 10000, like every text; the texts are in
// resources/builtin_texts_cli.inc).
#pragma once

namespace kestory::text {

constexpr int kCliUsage = 900;
constexpr int kCliNoCommand = 901;          // "No command given."
constexpr int kCliUnknownCommand = 902;     // "Unknown command: %s"
constexpr int kCliUnknownOption = 903;      // "Unknown option: %s"
constexpr int kCliMissingValue = 904;       // "Option %s needs a value."
constexpr int kCliBadNumber = 905;          // "Not a valid number: %s"
constexpr int kCliBadMode = 906;            // "Unknown scan mode: %s"
constexpr int kCliMissingOption = 907;      // "Missing option: %s"
constexpr int kCliAllOrIds = 908;           // "Give either --all or --id, not both."
constexpr int kCliOneDrive = 909;           // "Give exactly one drive."
constexpr int kCliImageNotOpened = 910;     // "Cannot open the image %s"
constexpr int kCliDriveNotFound = 911;      // "No such drive: %s"
constexpr int kCliHeaderLetter = 912;       // "Drive"
constexpr int kCliHeaderFs = 913;           // "File system"
constexpr int kCliHeaderSize = 914;         // "Size"
constexpr int kCliHeaderFree = 915;         // "Free"
constexpr int kCliHeaderDevice = 916;       // "Device"
constexpr int kCliHeaderSelected = 917;     // "Selected"
constexpr int kCliBootSectorWritten = 918;  // "Boot sector written to %s"
constexpr int kCliCannotWrite = 919;        // "Cannot write %s"
constexpr int kCliNoEngine = 920;           // "No scan engine can read drive %s yet."
constexpr int kCliNoDrives = 921;           // "No drives found."
constexpr int kCliYes = 922;                // "yes"
constexpr int kCliNo = 923;                 // "no"
constexpr int kCliMessageAnswered = 924;    // "(answered: %s)"
constexpr int kCliHeaderLabel = 926;        // "Label"
constexpr int kCliAllowSameDisk = 927;      // "Give --allow-same-disk to restore there anyway."
constexpr int kCliNoReadableDrives = 970;   // "No disk or volume of this machine can be read: ..."

}  // namespace kestory::text
