/*
 * Holds message texts as constant character arrays; being inline, each is one object shared by all
 * sources that include the header. Some are printf-style formats, and their placeholders fix the
 * number, order and type of the arguments. A change of wording has to keep them.
 */
#pragma once
// The texts the transfer job shows, by their string-table numbers.
namespace media::str {

inline constexpr char kFailedToOpen[] = "Failed to open the file:\n";                                      // 20
inline constexpr char kWriteError[] = "Error writing to memory device. May be out of free space.";        // 53
inline constexpr char kCreateError[] = "Could not create a file on the memory device.";                   // 54
// Ends in a space and WithFileCount's count begins with one, so during a walk two spaces stand
// before the bracket: Copying:  (3/1000) "a.mp3".
inline constexpr char kCopying[] = "Copying: ";                                                          // 72
inline constexpr char kNoSpaceFailedToCopy[] = "Not enough space on SD Card! Failed to copy:";           // 74
// Promises deletion unless the user selects OK, which is the contract of KeepResult: on NotKept
// the caller deletes the files, on MoveFailed it must leave them.
inline constexpr char kKeepConverted[] =
    "Would you like to keep the converted video files?\r\n\r\nCurrently they are stored as temporary files on "
    "your hard disk. If you select OK you can select where to move them to, otherwise they will be deleted.";  // 80
// Formatted with the size and the mount point of the data folder's file system.
inline constexpr char kSelectDestination[] =
    "Please select a destination folder for the files. The destination must have %s  free (or be on drive %s "
    "where they are currently stored).";                                                                   // 81
inline constexpr char kNoVob[] =
    "Sorry, can't copy this VOB file to the Wii. Please use the convert button to convert it to AVI first, then "
    "copy thie AVI to the Wii.";                                                                           // 82
inline constexpr char kUnsupportedEncoding[] = "Sorry, couldn't convert the video (unsupported encoding):"; // 84
// Ends in a blank line, which sets off whatever is appended from the question.
inline constexpr char kDestinationExists[] =
    "The destination file already exists. Would you like to overwrite the existing file or save it to another "
    "name?\r\n\r\n";                                                                                       // 86
inline constexpr char kAddToList[] = "Add To List";                                                      // 91
inline constexpr char kBadSource[] = "Source file is invalid or corrupt.";                                // 102
inline constexpr char kOutOfSpace[] = "Out of space. The memory device is full.";                         // 144
// Takes two strings, first the space on the card, then the space needed. Sizes must be turned into
// text beforehand, as a number passed for %s is undefined behaviour.
inline constexpr char kNotEnoughSpace[] =
    "There is not enough space on you memory stick to complete this operation.\n\nSpace on memory stick is "
    "%s.\n\nNeed %s.";                                                                                     // 203
inline constexpr char kUndecodable[] =
    "Sorry, couldn't convert the video (unsupported encoding - couldn't decode the input stream. May be h264 "
    "already):";                                                                                           // 319
// Takes one int, the error number.
inline constexpr char kUnknownWriteError[] = "Unknown error %i writing to the SD card.";

// Our own texts.
inline constexpr char kMoveFailed[] = "Couldn't move the file into the chosen folder:";
inline constexpr char kPathTooLong[] = "The path is too long:";

}  // namespace media::str
