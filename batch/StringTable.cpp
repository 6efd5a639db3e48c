/*
 * Keeps the English interface texts in a fixed table searched by number, and builds filled-in
 * messages and readable sizes. localText asks the installed translation function first and falls
 * back to stringText, which searches the table. sizeText takes its unit through localText, so
 * sizes follow the user's language, while fillText works on the pattern it is handed and looks
 * nothing up. The only state that changes is the pointer to the translation function. It has no
 * lock, so it must be in place before other threads ask for texts.
 */
#include "batch/StringTable.h"

#include <cstdio>

#include <algorithm>
#include <iterator>

namespace trelvane {

namespace {

// One row of the table. Rows must stay in strictly ascending order of id, because stringText finds
// them by binary search: a row out of place can hide itself or its neighbours, and of two rows
// with the same id only the first would be found. Gaps between numbers are fine.
struct Text {
    int id;
    // Points to a string literal, so it stays valid for the whole run and is not to be freed.
    // Lookups hand it out as it stands, with its marks unfilled. The marks differ from text to
    // text: "%d" in 117, "%s" in 549, "%1" in 467. The code that uses a number must therefore fill
    // it in the matching way, and changing the style of a mark here means changing that code too.
    const char* text;
};

// Sorted by number.
constexpr Text texts[] = {
    {101, "&About Trelvane File Compressor..."},
    {102, "The presentation to compress does not exist.\nPlease select a valid presentation."},
    {103, "You cannot compress a file into itself.\nPlease select another compressed file name."},
    {104, "Compressed file already exists.\nWould you like to overwrite it?"},
    {105, "You have selected a directory.\nPlease select a file."},
    {106, "Select a valid file name for the compressed presentation."},
    {114, "Custom compression."},
    {115, "The display size has already been added."},
    {116, "Selected after pressing the 'Compress' button"},
    {117, "About %d minutes"},
    {118, "About a minute"},
    {119, "Less than %d seconds"},
    {120, "Compressing Presentation"},
    {121, "Cancelling compression"},
    {122, "The display size is one of the standard sizes."},
    {123, "Embedded documents\n\nIt is possible to embed documents from other applications within your PowerPoint presentations.  For example, if you copy and paste a chart from Excel, the Excel chart document is embedded in your presentation. Double-clicking on an embedded document will allow you to edit it with the application in which it was created.\n\n\"Flattening\" embedded documents\n\nTrelvane File Compressor is able to \"flatten\" embedded documents, converting them into pictures.  Doing this can reduce the size of your presentation considerably, but the embedded document can no longer be double-clicked and edited in the creating application."},
    {124, "Are you sure you want to stop compressing this presentation?"},
    {125, "MB"},
    {126, "KB"},
    {127, "bytes"},
    {128, "You have removed your \"Resize images for display at:\" from the list.\nThe default size has been selected for you."},
    {130, "PowerPoint Files (*.ppt;*.pps)|*.ppt;*.pps|All Files (*.*)|*.*||"},
    {131, "Gives much smaller files, but may reduce the quality of pictures slightly"},
    {132, "Higher quality settings may result in larger files"},
    {133, "Removes any portions of pictures which have been cropped out"},
    {134, "Resizes pictures for a particular size of display"},
    {135, "Pictures may look blurred if viewed at a higher resolution than selected here"},
    {137, "Create your own custom display sizes"},
    {138, "The output file appears to be open in another application.\nPlease make sure the file is closed, then click \"OK\" to continue or \"Cancel\" to give up."},
    {139, "Use JPEG compression at quality %d; "},
    {140, "Don't use JPEG compression; "},
    {141, "resize images for viewing at %s; "},
    {142, "don't resize images; "},
    {143, "crop visible portions of images."},
    {144, "don't crop images."},
    {149, "Trelvane File Compressor v2.5\u2122"},
    {153, "Please select a folder and press 'OK'"},
    {155, "This file was created in an old version of PowerPoint.\nTrelvane File Compressor can only compress presentations created with PowerPoint 97 or later.\nTo resolve this, please open the presentation in PowerPoint and resave it."},
    {156, "The input file appears to be open in another application.\nPlease make sure the file is closed, then click \"OK\" to continue or \"Cancel\" to give up."},
    {157, "You must enter some text to distinguish the compressed filename from the original filename."},
    {158, "Always"},
    {159, "Never"},
    {160, "Ask me"},
    {161, "File"},
    {164, "Trelvane File Compressor cannot compress encrypted presentations.\nPlease open the presentation file in PowerPoint and save it without encryption before compressing it."},
    {167, "The compressed file could not be created. Please choose a different location to save the compressed file."},
    {168, "Please select a valid directory"},
    {169, "%"},
    {170, "%d of %d"},
    {171, "calculating..."},
    {172, "Compressed file already exists and you selected not to overwrite compressed file if it exists."},
    {173, "Compression was cancelled"},
    {174, "The directory does not exist. Do you want the directory to be created?"},
    {176, "There is insufficient disk space to save the compressed file."},
    {177, "The settings you have chosen would result in one of more of your original files being overwritten.\nPlease choose a different location to save compressed files."},
    {178, "Unable to create compressed file. The file already exists and is open in another application."},
    {179, "This is not a PowerPoint file. Trelvane File Compressor can only compress PowerPoint files."},
    {182, "One or more of the attached files could not be compressed.\nThe original files have been attached instead."},
    {183, "ZIP Files (*.zip)|*.zip||"},
    {184, "Would you like to include files in subfolders?"},
    {185, "Original"},
    {186, "Compressed"},
    {187, "Deleted"},
    {188, "Trelvane File Compressor has encountered some duplicate filenames.\nThese files have been renamed in the ZIP file."},
    {192, "The PowerPoint 2007 file format is not currently supported. You can optimize this file if you save it in the PowerPoint 97-2003 file format."},
    {193, "Your email message cannot be created because the following filenames contain characters which cannot be represented in the current ANSI codepage:\n%s"},
    {194, "An error occurred trying to communicate with your email application.\nPlease make sure that your email software is MAPI compliant,\nand that it is installed and working properly."},
    {400, "About Trelvane File Compressor"},
    {401, "OK"},
    {402, "Adding Files"},
    {403, "Folder:"},
    {404, "Cancel"},
    {405, "The subfolders could not be searched: "},
    {406, "Batch Processing"},
    {407, "Batch processing options"},
    {408, "&Flatten embedded documents"},
    {409, "More &Info"},
    {410, "&Overwrite compressed files if they already exist"},
    {411, "Save compressed files in:"},
    {412, "S&ame folder as original"},
    {413, "&Single folder"},
    {414, "Single folder"},
    {415, "&Browse..."},
    {416, "&Copy files that don't compress to this folder"},
    {417, "Sa&ve compressed files with same name as original"},
    {418, "Cancel Compression"},
    {419, "Would you like to cancel compressing all presentations, just the current presentation, or continue compressing?"},
    {420, "Cancel &All"},
    {421, "Cancel &Current"},
    {422, "Co&ntinue"},
    {423, "Compression Settings"},
    {424, "Compression format"},
    {425, "Allow &JPEG compression"},
    {426, "JPEG &quality:"},
    {427, "JPEG quality:"},
    {428, "1 = Low quality, smaller size"},
    {429, "9 = High quality, larger size"},
    {430, "&Keep each picture's look"},
    {431, "&Similarity at least:"},
    {432, "Similarity at least:"},
    {433, "Image cropping and resizing"},
    {434, "Allow image &cropping"},
    {435, "Allow image &resizing"},
    {436, "Resize images for &display at:"},
    {437, "Resize images for display at:"},
    {438, "C&ustom..."},
    {439, "A re-encoded picture must stay at least this similar to the original; otherwise a higher quality is tried, or the original is kept"},
    {440, "Custom Displays"},
    {441, "Custom display sizes"},
    {442, "Width:"},
    {443, "Height:"},
    {444, "&Add"},
    {445, "&Remove"},
    {446, "About Embedded Documents"},
    {447, "Close"},
    {448, "Error"},
    {449, "An error occurred while compressing your presentation. This is usually caused by a network error or a damaged presentation file, but could indicate a bug in Trelvane File Compressor."},
    {450, "More information about the problem is given below. We're always looking for ways to improve Trelvane File Compressor, so if you think you've found a bug, we'd appreciate it if you could let us know."},
    {451, "Error details"},
    {452, "Clicking the \"Send report\" button should open a new message in your email software. You will not be added to any mailing lists or contacted except about the problem you have reported."},
    {453, "Send report"},
    {454, "Compression Failed"},
    {455, "Details"},
    {456, "Original filename:"},
    {457, "Open file..."},
    {458, "Failed description:"},
    {459, "Flatten embedded documents?"},
    {460, "This presentation contains one or more embedded documents. Trelvane File Compressor can \"flatten\" these documents and convert them into pictures."},
    {461, "Would you like to flatten embedded documents?"},
    {462, "Don't ask me this question again"},
    {463, "&Yes"},
    {464, "&No"},
    {465, "These files no longer exist, so nothing was sent:\n"},
    {466, "No mail helper is installed (xdg-email was not found in PATH)."},
    {467, "The mail helper %1 ended with exit status %2."},
    {468, "The mail helper %1 was ended by signal %2 (%3)."},
    {469, "unknown"},
    {470, "The mail helper %1 could not be started: %2"},
    {471, "&File"},
    {472, "E&xit"},
    {473, "&Tools"},
    {474, "&Options..."},
    {475, "&Help"},
    {476, "&Frequently asked questions (online)"},
    {477, "&About Trelvane File Compressor"},
    {478, "Presentation files"},
    {479, "Presentations to compress:"},
    {480, "&Add Files..."},
    {481, "A&dd Folder..."},
    {482, "Save compressed presentation as:"},
    {483, "Compression level"},
    {484, "&Settings..."},
    {485, "&Compress"},
    {486, "The list of files to compress could not be used: %1.\n\n%2"},
    {487, "Options"},
    {488, "Embedded documents"},
    {489, "Flatten embedded documents:"},
    {490, "Compressed file"},
    {491, "Add text:"},
    {492, "&Before"},
    {493, "A&fter"},
    {494, "Preserve original file's date and time"},
    {495, "Sample"},
    {496, "Progress"},
    {497, "File:"},
    {498, "Elapsed time:"},
    {499, "Time remaining:"},
    {500, "Progress of the file"},
    {501, "Compressing - please wait"},
    {502, "Are you sure you want to move \"%1\" to the trash?"},
    {503, "Are you sure you want to move these %1 files to the trash?"},
    {504, "These files could not be moved to the trash:\n"},
    {505, "Open"},
    {506, "Both"},
    {507, "Delete"},
    {508, "Email"},
    {509, "Zip && Email"},
    {510, "Results"},
    {511, "Waiting"},
    {512, "Failed"},
    {513, "Not reduced"},
    {514, "Cancelled"},
    {515, "Compressing"},
    {516, "Files of the run"},
    {517, "State"},
    {518, "&Email"},
    {519, "&Zip && Email"},
    {520, "Left out of the compressed file"},
    {521, "Compression Successful"},
    {522, "Compressed filename:"},
    {523, "Original size:"},
    {524, "Compressed size:"},
    {525, "Reduction:"},
    {526, "Summary"},
    {527, "ZIPping Files"},
    {528, "Adding:"},
    {529, "Files added"},
    {530, "unexpected error"},
    {531, "The ZIP file could not be created: "},
    {532, "Number of files processed:"},
    {533, "Number of files that failed to compress:"},
    {534, "Total reduction:"},
    {535, "Average reduction:"},
    {536, "Unexpected error"},
    {537, "Normal compression"},
    {538, "Extra compression"},
    {539, "High quality compression"},
    {540, "Mobile device compression"},
    {541, "Custom compression"},
    {542, "Gives good compression for on-screen shows and high-resolution projectors."},
    {543, "Compresses presentations for distribution on the web or via email. Presentations will generally be smaller than with Normal compression, but may be poorer quality."},
    {544, "Generally produces larger files than Normal compression, but compressed presentations will be more suitable for printing."},
    {545, "Gives good results for mobile devices with screens of 320x240 pixels or smaller."},
    {546, "The presentation cannot be read."},
    {547, "The copy of the original was not made either: %s."},
    {548, "The copy of the original that did not compress was not made."},
    {549, "The compressed file %s would replace the input %s in this run; it was not made."},
    {550, "The compressed file %s would replace the compressed file of %s in this run; it was not made."},
    {551, "The settings file could not be read, so the program started with its default settings. The old file was kept as:\n\n%1"},
    {552, "Compression finished"},
    {553, "No file was compressed."},
    {554, "1 file compressed"},
    {555, "%1 files compressed"},
    {556, "%1, %2 saved."},
    {557, "%1, %2 larger in all."},
    {558, "1 file failed."},
    {559, "%1 files failed."},
    {560, "Files compressed at o&nce:"},
    {570, "The presentation's digital signature no longer holds: compressing changed the signed package. Sign the compressed presentation again if it must be signed."},
};

// Null means that no translation is installed. This is a plain pointer, not an atomic one, and
// localText reads it twice, once to test it and once to call it. Any number of threads may read it
// together, but a write at the same time would be a data race.
TextProvider textProvider = nullptr;

} // namespace

// Looks only at the built-in table, so the result is English even while a translation is
// installed. The table is constant and nothing is allocated, so threads may call this at the same
// time without a lock. Callers that pass a number from elsewhere must test for null before they
// use the result as a string.
const char* stringText(int id) {
    // Finds the first row whose id is not below the wanted one, which need not be the row asked
    // for. For 129, which has no row, it stops at 130.
    auto it = std::lower_bound(std::begin(texts), std::end(texts), id,
                               [](const Text& text, int wanted) { return text.id < wanted; });
    // The test for the end comes first because a number above the last row, such as 571, leaves
    // the iterator past the table, where it must not be read. The comparison of ids then turns a
    // near miss into null: the search for 129 stops at 130, and 130 is not 129.
    return it != std::end(texts) && it->id == id ? it->text : nullptr;
}

// The pointer is passed on without a copy, so a translated text must remain valid for as long as
// the caller uses it. The result is null only when the translation function has no answer and the
// table has no row for the number either.
const char* localText(int id) {
    // The translation function is asked before the table, even for numbers the table lacks. Only a
    // null answer leads on to the English text; an empty string counts as a translation and is
    // returned.
    if (textProvider != nullptr)
        if (const char* translated = textProvider(id))
            return translated;
    return stringText(id);
}

// There is one slot: a new function replaces the previous one, which is not kept or returned. The
// type is a plain function pointer, so a lambda that captures variables cannot be passed, and the
// function must reach its translations through static data.
void setTextProvider(TextProvider provider) { textProvider = provider; }

// Values are matched to marks by position alone, so a translated pattern must keep its "%s" marks
// in the same order as the English one. Other marks, such as "%d" or "%1", are left as they are.
// The pattern must not be null, since a std::string is built from it; a number without a text has
// to be caught before this call.
std::string fillText(const char* pattern, std::initializer_list<std::string> values) {
    std::string text = pattern;
    // Where the next search starts. It moves past each inserted value, so text that came from a
    // value is not searched again.
    std::size_t from = 0;
    for (const std::string& value : values) {
        const std::size_t at = text.find("%s", from);
        // With more values than marks, the surplus values are dropped. With fewer values, the loop
        // ends by itself and the remaining "%s" marks stay visible in the result.
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        // Skipping the value matters because a path may itself contain "%s". In text 550 the first
        // mark is at index 20; filling it with "a%s.ppt", 7 characters long, moves the start to
        // 27. The "%s" at 21 inside the name is passed over, and the second value goes to the
        // pattern's own second mark.
        from = at + value.size();
    }
    return text;
}

// The unit is chosen from the exact byte count, before rounding. So 1536 gives "1.5 KB" and
// 1048576 gives "1.0 MB", but 1048575 is still below the limit and shows as "1024.0 KB". Plain
// bytes also get a decimal: 0 gives "0.0 bytes". The decimal point follows the C locale in force.
// Texts 125 to 127 must stay in the table, because a missing one would pass null to "%s".
std::string sizeText(std::uint64_t bytes) {
    // The largest 64-bit count comes to "17592186044416.0" in megabytes, 16 characters. With the
    // space and the closing NUL, that leaves 46 bytes for the unit. snprintf cuts a longer
    // translated unit short rather than writing past the array.
    char text[64];
    if (bytes >= 1048576)
        std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / 1048576.0, localText(125));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / 1024.0, localText(126));
    else
        std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes), localText(127));
    return text;
}

} // namespace trelvane
