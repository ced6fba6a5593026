// The words of the integrity checks on the wire, shared by the module and
// the reference server so that the two ends cannot drift (docs/checks.md
// describes every request and answer).
//
// A request is payload 0x09 followed by a text, "<id> <verb> <arguments>";
// an answer is payload 0x09 followed by "<id> <verb> <result>" and its NUL.
// Numbers are unsigned decimals of at most 10 digits.
#pragma once

#include <cstdint>

#include "tallyguard/host_interface.h"

namespace checks_wire {

const uint8_t kKind = 0x09;

// Requests.
const char kVerbFile[] = "file";        // <seed> <path> [<offset> <length>]
const char kVerbImage[] = "image";      // <seed> <name> code|rodata|<offset> <length>
const char kVerbOwn[] = "own";          // <seed>
const char kVerbInventory[] = "inventory";  // <seed>
const char kVerbScan[] = "scan";            // program|window
const char kVerbCalls[] = "calls";          // (none): <checked> <astray> [<function>=<image>...]
const char kVerbRecords[] = "records";      // in answers to 'S': <kind> <held>
const char kKindProgram[] = "program";
const char kKindWindow[] = "window";
const char kVerbStatus[] = "status";    //
const char kVerbVerdict[] = "verdict";  // clean|violation
const char kVerbHalt[] = "halt";        //
const char kVerbConsole[] = "console";  // <line>

// Results.
const char kDigest[] = "digest";    // ... digest <length> <32 hex digits> (file: <folder> first)
const char kRefused[] = "refused";  // ... refused <reason>
const char kOff[] = "off";          // TG_SYSTEM is 0: no check runs
const char kPart[] = "part";        // inventory: ... part "<name>" <size> <class> <digest or reason> <lists> ...
const char kDone[] = "done";        // inventory: ... done <count of images>

// Where an image lives, as the inventory says it: never the folder itself.
const char kClassGame[] = "game";      // under one of the game's folders
const char kClassSystem[] = "system";  // in the system's library folders
const char kClassOther[] = "other";    // anywhere else
// Which of the system's lists of images have an image (the last word of an
// inventory entry): the memory map and the loader's list, the map only (an
// image hidden from the loader), or the loader only (no file mapped).
const char kListsBoth[] = "both";
const char kListsMemoryOnly[] = "memory-only";
const char kListsLoaderOnly[] = "loader-only";

// Refusal reasons.
const char kBadRequest[] = "bad-request";  // unknown verb, missing or malformed field
const char kBadSeed[] = "bad-seed";        // seed 0, or one this connection used already
const char kBadPath[] = "bad-path";        // absolute, "..", a device, a stream
const char kNoFolders[] = "no-folders";    // the host names no game folder
const char kNoFile[] = "no-file";          // in none of the game's folders
const char kNoImage[] = "no-image";        // no loaded image of that name
const char kNoRegion[] = "no-region";      // the image has no such region
const char kBadRange[] = "bad-range";      // outside the image or the file, or empty
const char kUnmapped[] = "unmapped";
const char kWritable[] = "writable";
const char kUnreadable[] = "unreadable";   // guard or no-access pages
const char kNoBase[] = "no-base";           // a moved image whose preferred base cannot be read
const char kChanged[] = "changed";         // unloaded, moved or rewritten while being read
const char kBusy[] = "busy";               // the request queue is full
const char kTooBig[] = "too-big";          // over kMostDigestBytes
const char kNoRecords[] = "no-records";    // a scan with no records of its kind
const char kUnavailable[] = "unavailable"; // no list of that kind on this system
const char kTooMany[] = "too-many";        // records beyond kMostRecords

// The most pending requests; the one being worked on counts.
const int kMostPending = 8;
// The most bytes one digest covers.
const uint32_t kMostDigestBytes = 1u << 30;
// The seeds a connection may not use twice are remembered this far back.
const int kSeedMemory = 64;
// The most images an inventory lists (all of them in one look).
const int kMostImages = 1024;
// Records of names a scan looks for ('S' payloads: "<id> <kind> <seed>
// <first> <hex>..."), at most this many of each kind, numbered 0 to 65535.
const int kMostRecords = 512;
const uint32_t kMostRecordNumber = 65535;
// A scan reports at most this many matching record numbers, and takes this
// many programs or windows a step (a program's name is a read of /proc or
// a look at the system's list; a window's title a question to the display).
const int kMostMatches = 64;
const int kProgramsPerStep = 2;
const int kWindowsPerStep = 2;
// The calls check looks at this many of the module's calls a step; an
// answer names a call gone astray as "<function>=<image>".
const int kCallsPerStep = 16;
const char kCallReachedMark = '=';
// A step of an image's digest reads at most kStepBytes, a step of a file's
// kFileStepBytes (each file step opens and checks the file again, a fixed
// cost worth spreading over more bytes). The check's buffer holds the larger
// (and a step's names or calls).
const int32_t kStepBytes = 32 * 1024;
const int32_t kFileStepBytes = 64 * 1024;
const int32_t kStepBufferBytes = kFileStepBytes;

// What an agent module (version 1285 or later) hands over: records of its
// own for the scans, which stay on the machine. The module calls the
// agent's "a" with kAgentHandOverCode, the entry's number (0 on) and no
// text; the agent gives the address of the entry's kAgentEntryBytes, or 0
// after its last. An entry:
//   byte 0        'P': a program's file name; 'W': a window's title
//   bytes 1-3     0
//   bytes 4-7     the record's number, 0 to 65535 (little-endian)
//   bytes 8-11    the seed (little-endian); every entry of a kind has the
//                 seed of the kind's first
//   bytes 12-27   the seeded MD5 of the name, digested as a scan digests it
//   bytes 28-123  0
// A scan reports an agent record it matched as "a<number>".
const int32_t kAgentHandOverCode = 64;
const int kAgentEntryBytes = 124;
const int kMostAgentEntries = 1024;
const int kAgentEntriesPerCycle = 64;
const char kAgentEntryProgram = 'P';
const char kAgentEntryWindow = 'W';
const char kAgentMatchMark = 'a';

// Names the host's resource list answers (query 118) with the game's
// folders, "game_folder 0" to "game_folder 3": absolute paths, the first the
// game's base folder.
const char kFolderQuery[] = TG_GAME_FOLDER_WORD "%d";
const int kMostFolders = TG_GAME_FOLDER_COUNT;

}  // namespace checks_wire
