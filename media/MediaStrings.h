/*
 * Keeps the wording of messages, prompts and button captions as character arrays fixed at compile
 * time, so using one needs no lookup and nothing has to be freed. Because they are inline, every
 * source file that includes the header shares a single definition. The number at the end of a line
 * is only a comment, so changing it alters no lookup.
 */
#pragma once
// The numbered texts the card and list code shows, by their string-table numbers.
namespace media::str {

inline constexpr char kCardNotFound[] = "SD card not found, please connect your memory device.";  // 2
inline constexpr char kNoItems[] = "No Items";                                                     // 24
// Takes a C string first and an int second: "12 MB" and 3 give "12 MB in 3 files". Arguments in
// another order or of other types are undefined behaviour in a printf-style call.
inline constexpr char kFolderSizeFormat[] = "%s in %i files";                                      // 35
inline constexpr char kEnterGroupName[] = "Enter a name for the folder group";                     // 37
inline constexpr char kEditFileName[] = "Edit the file name";                                      // 38
inline constexpr char kEditGroupName[] = "Edit the folder group name";                             // 39
inline constexpr char kFileExists[] = "A file with that name already exists:";                     // 43
inline constexpr char kFolderExists[] = "A folder with that name already exists.";                 // 44
inline constexpr char kOverwriteQuestion[] = "The file already exists. Overwrite it?";             // 73
inline constexpr char kZeroBytes[] = "File is zero bytes in length:";                              // 83
inline constexpr char kOverwrite[] = "Overwrite";                                                  // 87
inline constexpr char kRename[] = "Rename";                                                        // 88
inline constexpr char kSkip[] = "Skip";                                                            // 89
inline constexpr char kSameName[] = "The source name cannot be the same as the destination name!"; // 133
inline constexpr char kOpenFailed[] =
    "Couldn't open the file. Check you have permission to access this file location.";             // 385

// Unnumbered texts.
inline constexpr char kErrorReadingTime[] = "Error reading file to check date and time";
// A constant array needs no allocation, so this text can still be reached when memory has run out.
inline constexpr char kOutOfMemory[] = "Out of memory adding to file list";
inline constexpr char kUnknownListError[] = "Unknown Filelist error";

}  // namespace media::str
