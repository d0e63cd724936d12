// Numbers of kestory-cli's own texts (relative to 10000, like every text; the texts are in
// resources/builtin_texts_cli.inc).
#pragma once

namespace kestory::text {

constexpr int kCliUsage = 900;
constexpr int kCliNoCommand = 901;           // "No command given."
constexpr int kCliUnknownCommand = 902;      // "Unknown command: %s"
constexpr int kCliUnknownOption = 903;       // "Unknown option: %s"
constexpr int kCliMissingValue = 904;        // "Option %s needs a value."
constexpr int kCliBadNumber = 905;           // "Not a valid number: %s"
constexpr int kCliBadMode = 906;             // "Unknown scan mode: %s"
constexpr int kCliMissingOption = 907;       // "Missing option: %s"
constexpr int kCliAllOrIds = 908;            // "Give either --all or --id, not both."
constexpr int kCliOneDrive = 909;            // "Give exactly one drive."
constexpr int kCliImageNotOpened = 910;      // "Cannot open the image %s"
constexpr int kCliDriveNotFound = 911;       // "No such drive: %s"
constexpr int kCliHeaderLetter = 912;        // "Drive"
constexpr int kCliHeaderFs = 913;            // "File system"
constexpr int kCliHeaderSize = 914;          // "Size"
constexpr int kCliHeaderFree = 915;          // "Free"
constexpr int kCliHeaderDevice = 916;        // "Device"
constexpr int kCliHeaderSelected = 917;      // "Selected"
constexpr int kCliBootSectorWritten = 918;   // "Boot sector written to %s"
constexpr int kCliCannotWrite = 919;         // "Cannot write %s"
constexpr int kCliNoEngine = 920;            // "No scan engine can read drive %s yet."
constexpr int kCliNoDrives = 921;            // "No drives found."
constexpr int kCliYes = 922;                 // "yes"
constexpr int kCliNo = 923;                  // "no"
constexpr int kCliMessageAnswered = 924;     // "(answered: %s)"
constexpr int kCliHeaderLabel = 926;         // "Label"
constexpr int kCliAllowSameDisk = 927;       // "Give --allow-same-disk to restore there anyway."
constexpr int kCliNoReadableDrives = 970;    // "No disk or volume of this machine can be read: ..."
constexpr int kCliScanInterrupted = 980;     // "Scan interrupted at %s of the area to scan: ..."
constexpr int kCliRestoreInterrupted = 981;  // "Restore interrupted after %s files: ..."
constexpr int kCliScanStoppedNoRestore = 982;  // "The scan was interrupted: nothing was restored."
constexpr int kCliNoDriveGiven = 983;          // "No drive given, and no removable drive ..."
constexpr int kCliExitCodes = 984;             // "Exit status: 0 ..."
constexpr int kCliSmartNoTypes = 990;          // "SmartScan has no file types to look for: ..."

// Help of each command (a command's synopsis, then its options), the version line and the
// recover summary.
constexpr int kCliHelpDrives = 940;             // "Usage: kestory-cli drives ..."
constexpr int kCliHelpScan = 941;               // "Usage: kestory-cli scan ..."
constexpr int kCliHelpScanOptions = 942;        // "  --image FILE ..." (scan and recover)
constexpr int kCliHelpRecover = 943;            // "Usage: kestory-cli recover ..."
constexpr int kCliHelpRecoverOptions = 944;     // "  --to DIR ..."
constexpr int kCliHelpDumpBoot = 945;           // "Usage: kestory-cli dump-boot ..."
constexpr int kCliVersion = 946;                // "kestory-cli %s"
constexpr int kCliMoreHelp = 947;               // ""kestory-cli COMMAND --help" shows ..."
constexpr int kCliJsonOrCsv = 948;              // "Give either --json or --csv, not both."
constexpr int kCliBadTypeMask = 949;            // "Not a valid type list (...): %s"
constexpr int kCliNoSuchEntry = 950;            // "No entry with id %s."
constexpr int kCliModeNotAvailable = 951;       // "The %s scan mode is not available yet."
constexpr int kCliSummaryRestored = 952;        // "Restored: %s"
constexpr int kCliSummaryFailed = 953;          // "failed: %s"
constexpr int kCliSummaryNotProcessed = 954;    // "not processed: %s"
constexpr int kCliSummaryBelowExcellent = 955;  // "rated below Excellent (...): %s"
constexpr int kCliSummaryDestination = 956;     // "destination: %s"
constexpr int kCliHelpTypes = 957;              // "Usage: kestory-cli types ..."
constexpr int kCliTypesHeader = 958;            // " id  group        extensions      description"
constexpr int kCliTypesFooter = 959;            // "--types takes ..."
constexpr int kCliHelpPreview = 960;            // "Usage: kestory-cli preview ..."
constexpr int kCliPreviewOneId = 961;           // "preview shows one entry: give --id N once."
constexpr int kCliPreviewNoPainter = 962;       // "This kestory-cli was built without Qt 6 ..."
constexpr int kCliPreviewWritten = 963;         // "Preview written to %s"

// Progress lines, the recover outcome and the usage-error hint.
constexpr int kCliByteUnits = 991;           // "B KiB MiB GiB TiB PiB"
constexpr int kCliProgressOfTotal = 992;     // "of %s"
constexpr int kCliProgressRate = 993;        // "%s/s"
constexpr int kCliProgressTimeLeft = 994;    // "%s left"
constexpr int kCliProgressFilesFound = 995;  // "files found: %s"
constexpr int kCliProgressFilesDone = 996;   // "files done: %s"
constexpr int kCliSummarySkipped = 997;      // "skipped (already there): %s"
constexpr int kCliHelpScanOutput = 998;      // "  --name TEXT ..." (scan's own options)
constexpr int kCliSeeHelp = 999;             // "Run "%s --help" for the options."

}  // namespace kestory::text
