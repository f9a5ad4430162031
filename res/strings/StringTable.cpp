/*
 * Holds the program's interface texts in a constant table and finds them by number. LoadString
 * goes through FindString, which does a binary search, and that search depends on the order
 * IsSorted proves while compiling. Nothing here changes at run time, so the functions need no
 * set-up call and no lock. The texts are handed out raw: placeholders and "$" codes are left for
 * the caller to fill in or interpret.
 */
#include "res/strings/StringTable.h"

#include <algorithm>
#include <iterator>

namespace res {
namespace {

// One text and its number. It stays a plain aggregate of an int and a pointer to a literal, so the
// whole table can be constexpr and be checked by the compiler.
struct Entry {
    // Unique within the table, but with gaps: 4 is followed by 10. It is a key and not a position,
    // so kStrings[id] would give another text.
    int id;
    // Several texts are printf formats, so their conversions are a contract with the code that
    // uses them. Changing "%2.0f%%" in 281 to an integer conversion, for example, would no longer
    // match a caller passing a double, and the compiler cannot notice because the format is looked
    // up at run time. Texts may repeat under different ids, as "Audio:" does under 225 and 291, so
    // a text does not identify its entry.
    const char* text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {1, "Zelvora"},
    {2, "SD card not found, please connect your memory device."},
    {3, "Minimize"},
    {4, "Convert"},
    {10, "Cancelled. Press F5 to refresh the list."},
    {13, "Could not open the web site. Please visit https://www.orvanta.example/ with your web browser."},
    {14, "Searching for Removable Memory..."},
    {16, "Path:"},
    {17, "Info:"},
    {18, "Found SD, reading info..."},
    {20, "Failed to open the file:\n"},
    {21, "Removeable Memory ready on drive"},
    {23, "Date:"},
    {24, "No Items"},
    {25, "%2.0f%% (%i votes)"},
    {26, "Maximize"},
    {27, "Restore"},
    {28, "Size"},
    {29, "%2.0f%% (%i vote)"},
    {30, "%2.1fMb free (%iMb Drive %C)"},
    {35, "%s in %i files"},
    {37, "Enter a name for the folder group"},
    {38, "Edit the file name"},
    {39, "Edit the folder group name"},
    {40, "Please connect SD via usb"},
    {42, "SD not present on drive"},
    {43, "A file with that name already exists:"},
    {44, "A folder with that name already exists."},
    {46, "Cancel"},
    {51,
     "The downloaded save file is corrupt. Please try downloading it again or wait for a working version to appear."},
    {52, "OK"},
    {53, "Error writing to memory device. May be out of free space."},
    {54, "Could not create a file on the memory device."},
    {55, "Delete"},
    {56, "Are you sure you want to remove the folder group and its contents?"},
    {57,
     "Would you like to check the internet for a new version now?\n\nYou can check for new versions from within "
     "options anytime."},
    {58, "A new version has been found and is being downloaded. Version"},
    {59, "Checking with server for updates...."},
    {60, "No new updates available. Your version is the latest."},
    {62, "Finished downloading, click OK to perform upgrade."},
    {63, "Error: Couldn't create the file"},
    {64,
     "Failed checksum: The downloaded save file is corrupt. Please try downloading it again or wait for a working "
     "version to appear."},
    {67, "Current version is %2.2f"},
    {71, "The save already exists, overwrite it? The existing save will be lost."},
    {72, "Copying: "},
    {73, "The file already exists. Overwrite it?"},
    {74, "Not enough space on SD Card! Failed to copy:"},
    {76, "Resolution:"},
    {77,
     "Please note: Selecting more than one item from the DVD list might not work. Tick the longest title (the main "
     "film); short titles are usually menus, trailers or extras."},
    {79, "Screen Aspect:"},
    {80,
     "Would you like to keep the converted video files?\r\n\r\nCurrently they are stored as temporary files on your "
     "hard disk. If you select OK you can select where to move them to, otherwise they will be deleted."},
    {81,
     "Please select a destination folder for the files. The destination must have %s  free (or be on drive %s where "
     "they are currently stored)."},
    {82,
     "Sorry, can't copy this VOB file to the Wii. Please use the convert button to convert it to AVI first, then "
     "copy thie AVI to the Wii."},
    {83, "File is zero bytes in length:"},
    {84, "Sorry, couldn't convert the video (unsupported encoding):"},
    {85, "Failed to connect to server or find update information."},
    {86,
     "The destination file already exists. Would you like to overwrite the existing file or save it to another "
     "name?\r\n\r\n"},
    {87, "Overwrite"},
    {88, "Rename"},
    {89, "Skip"},
    {91, "Add To List"},
    {92, "Very Low"},
    {93, "Low"},
    {94, "Medium"},
    {95, "High"},
    {96, "Very High"},
    {97, "Maximum"},
    {98, "Quality"},
    {102, "Source file is invalid or corrupt."},
    {103,
     "Sorry, can't convert M4a/M4b enhanced audio files. Please download the non-enhanced version (or play it on "
     "your PC)."},
    {104, "Copy and stretch the image to widescreen 16:9."},
    {105, "Copy and limit maximum size to 1600 x 1200 to save space."},
    {108, "Straight Copy"},
    {110, "Copy Options"},
    {115, "Copy and limit maximum size to 800 x 600 to save space."},
    {116, "Version %2.2f is available. Upgrade now?"},
    {133, "The source name cannot be the same as the destination name!"},
    {139, "Closing.....please wait"},
    {140, "Size:"},
    {144, "Out of space. The memory device is full."},
    {155, "Save Name:"},
    {156, "By:"},
    {157, "Recieving saves list for %s from server......please wait."},
    {158, "Removable Memory not connected! Please connect your Removable Memory and try again."},
    {161, "No saves found on your PC. Why not download some Quillstones using the online tab?"},
    {162, "There are no saves on your removable memory"},
    {163, "This save file is corrupt!"},
    {172, "You are not allowed to rate this save as you uploaded it. Only other users are allowed to rate the save."},
    {173, "You have already rated this save. Sorry, but you are only allowed one vote."},
    {174, "Cannot read from the server, please check your internet connection and firewall settings"},
    {178,
     "Version %2.2f of this software is available. To update, click the \"Options\" button, then click \"Check for "
     "updates\"."},
    {180, "Sorry, cannot download this save - the save file is missing on the server!"},
    {183, "Couldn't delete the file (check it isn't open in another application):"},
    {184, "Server error, failed to load a page, URL doesn't exist. (bad link)."},
    {185, "Couldn't connect to the server. Server may be down."},
    {192, "Options"},
    {193,
     "Couldn't open your web browser. Please go to the Orvanta web site with your browser to create an account."},
    {197, "Downloading save....please wait"},
    {198, "Failed to download the save. Server error. File may not exist."},
    {203,
     "There is not enough space on you memory stick to complete this operation.\n\nSpace on memory stick is "
     "%s.\n\nNeed %s."},
    {213, "To Wii"},
    {214, "Convert Only"},
    {216, "Framerate:"},
    {217, "Video Quality:"},
    {218, "Sound:"},
    {219, "Audio Sample Rate:"},
    {223, "Duration:"},
    {224, "Video:"},
    {225, "Audio:"},
    {226, "Unknown"},
    {229, "Select a video file in the list on the left"},
    {231, "Start Time:"},
    {232, "End Time:"},
    {233, "Total Time:"},
    {234, "Hour"},
    {235, "Min"},
    {236, "Sec"},
    {237, "Frame"},
    {238, "Load"},
    {239, "Save"},
    {241, "Estimate Video Size"},
    {242, "File Selected: "},
    {257, "Zelvora\n\nMedia and game saves for your Wii.\nVersion %1.2f\n\nCopyright Orvanta. All rights reserved."},
    {258, "Dest Aspect:"},
    {259, "Expected Filesize:"},
    {260, "Start & End:"},
    {262, "Batch to SD"},
    {263, "Batch to HDD"},
    {265, "Category:"},
    {266, "Language:"},
    {268, "List Episodes"},
    {270, "Unsubscribe"},
    {271, "Webpage"},
    {275, "There are currently no podcasts to download from this feed."},
    {279, "Error, failed to download."},
    {280, "Cancelled"},
    {281, "$1$aDownloading (%2.0f%%)"},
    {282, "All"},
    {283, "US"},
    {284, "Europe"},
    {285, "Japan & Asia"},
    {286, "Check For Updates"},
    {287, "Vexhaven Account (required to upload saves)"},
    {288, "Device Drive"},
    {289, "Online Saves Filter (show saves for which region)"},
    {290, "Podcast Download Folders"},
    {291, "Audio:"},
    {292, "Video:"},
    {294, "Add downloaded podcasts to the the video/audio tabs"},
    {295,
     "The podcast file you are trying to download is not an audio (MP3) or video (M4V) podcast file. Only MP3 and "
     "M4V files are currently supported."},
    {296, "Enter the URL to the Podcast (should end in \".xml\")"},
    {297, "The version of the RSS XML used in this page is not yet supported"},
    {298,
     "The RSS XML page cannot be read, there is a feature which is currently unsupported. Please check for updates."},
    {299,
     "The URL specified to the RSS XML page does not exist or the server is down. Please either correct the URL, or "
     "wait for the page to become available."},
    {300, "There are currently no new podcasts available from this podcast feed."},
    {301, "Subscribe"},
    {302, "Downloading Podcast List.... Please Wait"},
    {303, "$1$aYou are subscribed to this podcast."},
    {304, "Current Episode:"},
    {305, "Copy to SD"},
    {306, "Download To PC"},
    {307, "You are not subscribed to any podcasts. Click the \"recommended\" button to see a list of podcasts."},
    {308, "Host server error. Cannot download this episode, please try again later."},
    {309,
     "There are currently no episodes of this podcast available on the internet. You do not have any previously "
     "downloaded episodes on your PC."},
    {310, "Availability:"},
    {312, "$1$aDownloading (%s of unknown size)"},
    {313, "Retry Download"},
    {314, "Error trying to download. Check internet connection."},
    {315, "<unavailable>"},
    {316, "Play File"},
    {317,
     "When transferring video podcasts to the SD memory they are automatically converted with high quality settings "
     "to the Wii mjpeg \"Photo Channel\" format. If you wish to have more control over the video quality settings, "
     "use the video tab to convert the video podcasts."},
    {319,
     "Sorry, couldn't convert the video (unsupported encoding - couldn't decode the input stream. May be h264 "
     "already):"},
    {323, "No Audio CD"},
    {325, "Copying To PC:"},
    {326, "Copy to PC"},
    {328, "Destination Folder For Ripped CD Music (MP3's)"},
    {329, "Folder:"},
    {330, "Edit Artist and Album Name"},
    {331, "Artist"},
    {332, "Album"},
    {333, "No CD drives found in your PC!"},
    {334, "Please insert an audio CD and click the Refresh button"},
    {335, "Click the browse button to select a DVD source"},
    {336, "Not currently available for VOB files"},
    {338, "Enter a name for the video"},
    {340, "Do not search, SD memory is on the following drive:"},
    {346, "Conversion Status:"},
    {347, "$1$aPending..."},
    {348,
     "There are currently podcasts being downloaded, if you exit now then these will be cancelled and deleted. "
     "Exit?"},
    {350, "$1$aNo download item for this episode."},
    {357, "One or more tracks names were too long and were truncated."},
    {358,
     "One or more tracks were not ripped to MP3 as the name of the track was too long (or the path to the file)."},
    {359,
     "No program is set up to play .%s files. Please install a player for .%s files and associate it with them."},
    {366, "Destination:"},
    {368, "Audio Bitrate"},
    {369, "poor quality"},
    {370, "good for speach"},
    {371, "near CD quality"},
    {372, "very high"},
    {373, "maximum"},
    {374, "Recording Options"},
    {375, "%s\r\n\r\nis not a CD or DVD drive"},
    {376, "Please select the drive containing the audio CD"},
    {377, "Please connect your SD Memory"},
    {378, "VBR Encoding (Recommended)"},
    {379, "Retry"},
    {380, "%s used on PC in %i audio podcast files. %s used on PC in %i video podcast files."},
    {381, "%s used on PC in %i audio podcast files."},
    {382, "%s used on PC in %i video podcast files."},
    {384,
     "Only users with \"Administrator\" privileges can install the upgrade. Please log into an account with "
     "administrator membership and try upgrading again.\n\nThe program folder must be writable:\n%s"},
    {385, "Couldn't open the file. Check you have permission to access this file location."},
    {392, "Error writing to file! Out of disk space?"},
    {394, "Podcast & Webcast Categories"},
    {783, "No video selected. Select a video and click the button above."},
    {784, "Click the button above to calculate size of converted video."},
    {785, "Click the above button to auto calculate settings to fit the video to a given size"},
    {786, "Fit to Memory Settings"},
    {834, "Play"},
    {835, "Edit Track Title"},
    {853,
     "No DVD selected. Click the browse button above (top left) and locate decrypted DVD VOB or a VIDEO_TS folder."},
    {854, "Select the folder containing the DVD VOB files, or the DVD drive."},
};

// Being constexpr, it can run inside the static_assert below and costs nothing when the program
// starts. It compares neighbours only, which is enough: if each id is greater than the one before,
// the whole table ascends.
constexpr bool IsSorted()
{
    // Starts at 1 because each step looks back at i - 1. The test is >= and not >, so equal ids
    // fail as well: 44 followed by 46 passes, 46 followed by 46 does not, and neither does 46
    // followed by 44.
    for (size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id)
            return false;
    return true;
}
// Stops the build when an entry is added in the wrong place or under an id already taken. Without
// it such a table would still compile, but the binary search could miss entries that are there, or
// reach just one of two with the same id.
static_assert(IsSorted(), "string table must be sorted by id without duplicates");

}  // namespace

// Returns a pointer to a string literal, which lives as long as the program, so the caller may
// keep it and must not free it. Null means the id is not in the table; use this rather than
// LoadString where a missing text has to be told from an empty one.
const char* FindString(int id)
{
    // Finds the first entry whose id is not less than the wanted one, which need not be a match.
    // The comparison takes an Entry on the left and a bare int on the right, so no dummy Entry has
    // to be built for the search.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, int v) { return e.id < v; });
    // The end test must stand first, since the end iterator may not be dereferenced. Asking for 14
    // stops at 14 and returns its text; 15 stops at 16, the ids differ and the result is null; 900
    // is beyond the last id, 854, so the search gives the end and the result is null too.
    return (it != std::end(kStrings) && it->id == id) ? it->text : nullptr;
}

// Returns a copy of its own, so the caller can add to it or cut it without touching the table. A
// pointer taken from the result with c_str() is valid only while that string lives; in a call such
// as snprintf the temporary lasts until the full expression ends, which is long enough.
std::string LoadString(int id)
{
    const char* s = FindString(id);
    // The null test is needed because a std::string must not be built from a null pointer. An
    // unknown id therefore ends as an empty text and not as an error, and in the interface it
    // would show as a blank caption or cell.
    return s ? std::string(s) : std::string();
}

// The number of entries, not the highest id. Because of the gaps, counting ids from 0 up to this
// value would ask for missing ones and leave out those at the end of the table.
size_t StringCount() { return std::size(kStrings); }

}  // namespace res
