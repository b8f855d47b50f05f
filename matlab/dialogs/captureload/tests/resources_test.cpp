// The capture-load dialog's templates and string, compared with the tables of
// the reference description when it is present beside the repository.
#include "../resource.h"

#include "korvant_test_paths.h"
#include "mfc/dialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Row {
    int id;
    std::string kind;
    std::string text;
    int x, y, cx, cy;
};

// The lines of the description's capture-load section, empty when absent.
std::vector<std::string> Section() {
    std::vector<std::string> lines;
    std::error_code error;
    const std::filesystem::path folder = KORVANT_REFERENCE_DIR;
    if (!std::filesystem::is_directory(folder, error))
        return lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".md")
            continue;
        std::ifstream in(entry.path());
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("# ", 0) == 0)
                inside = line.find("Capture-load dialog") != std::string::npos;
            if (inside)
                lines.push_back(line);
        }
        if (!lines.empty())
            return lines;
    }
    return lines;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Rows "| number | kind | text | x,y | WxH |" of the control table.
std::vector<Row> ControlRows(const std::vector<std::string>& lines) {
    std::vector<Row> rows;
    for (const std::string& line : lines) {
        if (line.rfind("| ", 0) != 0)
            continue;
        std::vector<std::string> cells;
        size_t at = 1;
        for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
            cells.push_back(Trim(line.substr(at, bar - at)));
        if (cells.size() != 5)
            continue;
        const std::string& id = cells[0];
        if (id != "-" && id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        int x = 0, y = 0, cx = 0, cy = 0;
        if (std::sscanf(cells[3].c_str(), "%d,%d", &x, &y) != 2 ||
            std::sscanf(cells[4].c_str(), "%dx%d", &cx, &cy) != 2)
            continue;
        std::string text = cells[2];
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        rows.push_back({id == "-" ? IDC_STATIC : std::stoi(id), cells[1], text, x, y, cx, cy});
    }
    return rows;
}

bool KindMatches(const std::string& kind, const KorvantDialogControl& c) {
    const std::string cls = c.className;
    const DWORD type = c.style & BS_TYPEMASK;
    if (kind.rfind("static", 0) == 0)
        return cls == "STATIC";
    if (kind.rfind("edit", 0) == 0)
        return cls == "EDIT" &&
               ((kind.find("numbers only") != std::string::npos) == ((c.style & ES_NUMBER) != 0));
    if (kind.rfind("group box", 0) == 0)
        return cls == "BUTTON" && type == BS_GROUPBOX;
    if (kind.rfind("default push button", 0) == 0)
        return cls == "BUTTON" && type == BS_DEFPUSHBUTTON;
    if (kind.rfind("push button", 0) == 0)
        return cls == "BUTTON" && type == BS_PUSHBUTTON;
    if (kind.rfind("auto radio button", 0) == 0)
        return cls == "BUTTON" && type == BS_AUTORADIOBUTTON &&
               ((kind.find("first of group") != std::string::npos) == ((c.style & WS_GROUP) != 0));
    if (kind.rfind("auto check box", 0) == 0)
        return cls == "BUTTON" && type == BS_AUTOCHECKBOX;
    return false;
}

TEST(QuillfenResources, DialogAndAboutBoxFollowTheReferenceTables) {
    const std::vector<std::string> lines = Section();
    if (lines.empty())
        GTEST_SKIP() << "the reference description is not beside the repository: "
                     << KORVANT_REFERENCE_DIR;
    const KorvantDialogTemplate* dialog = KorvantLoadDialog(IDD_CAPTURELOAD_DIALOG);
    ASSERT_NE(dialog, nullptr);
    const std::vector<Row> rows = ControlRows(lines);
    ASSERT_EQ(rows.size(), dialog->controlCount);
    for (size_t i = 0; i < rows.size(); ++i) {
        const KorvantDialogControl& c = dialog->controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " " + rows[i].kind);
        EXPECT_EQ(c.id, rows[i].id);
        EXPECT_TRUE(KindMatches(rows[i].kind, c));
        EXPECT_EQ(std::string(c.text), rows[i].text);
        EXPECT_EQ(c.x, rows[i].x);
        EXPECT_EQ(c.y, rows[i].y);
        EXPECT_EQ(c.cx, rows[i].cx);
        EXPECT_EQ(c.cy, rows[i].cy);
    }
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    const std::string head = "Dialog 2000, caption \"" + std::string(dialog->caption) + "\", " +
                             std::to_string(dialog->cx) + " x " + std::to_string(dialog->cy) +
                             " dialog units, font " + std::to_string(dialog->fontSize) + " \"" +
                             dialog->fontName + "\"";
    EXPECT_NE(all.find(head), std::string::npos) << head;
    const KorvantDialogTemplate* about = KorvantLoadDialog(IDD_ABOUTBOX);
    ASSERT_NE(about, nullptr);
    const std::string aboutHead = "dialog 2001, caption \"" + std::string(about->caption) + "\", " +
                                  std::to_string(about->cx) + " x " + std::to_string(about->cy) +
                                  ", font " + std::to_string(about->fontSize) + " \"" +
                                  about->fontName + "\"";
    EXPECT_NE(all.find(aboutHead), std::string::npos) << aboutHead;
    std::string aboutText = about->controls[1].text;
    const size_t newline = aboutText.find('\n');
    ASSERT_NE(newline, std::string::npos);
    aboutText.replace(newline, 1, "\\n");
    EXPECT_NE(all.find("\"" + aboutText + "\" at 43,7 (114x22)"), std::string::npos);
    CString text;
    ASSERT_TRUE(KorvantLoadString(text, IDS_ABOUTBOX));
    EXPECT_NE(all.find(std::string("String table entry 1: \"") + text.GetString() + "\""),
              std::string::npos);
}

TEST(QuillfenResources, IconAndTemplatesAreThere) {
    ASSERT_NE(KorvantFindResource(KORVANT_RT_GROUP_ICON, IDR_MAINFRAME), nullptr);
    const KorvantDialogTemplate* dialog = KorvantLoadDialog(IDD_CAPTURELOAD_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->caption, "Korvant Capture Load");
    EXPECT_EQ(dialog->controlCount, 19u);
}

} // namespace
