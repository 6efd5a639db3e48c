#include "batch/StringTable.h"

#include <cstdio>

#include <algorithm>
#include <iterator>

namespace trelvane {

namespace {

struct Text {
    int id;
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
};

} // namespace

const char* stringText(int id) {
    auto it = std::lower_bound(std::begin(texts), std::end(texts), id,
                               [](const Text& text, int wanted) { return text.id < wanted; });
    return it != std::end(texts) && it->id == id ? it->text : nullptr;
}

std::string sizeText(std::uint64_t bytes) {
    char text[64];
    if (bytes >= 1048576)
        std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / 1048576.0, stringText(125));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / 1024.0, stringText(126));
    else
        std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes), stringText(127));
    return text;
}

} // namespace trelvane
