// The Windows window as a screen reader reads it from another process, over
// oleacc (AccessibleObjectFromWindow): the text bars answer as progress bars
// (ROLE_SYSTEM_PROGRESSBAR, 48) with their names, the percentage done and
// their text; the proxy dialog's edits come with the names of their labels,
// which the label right before each gives in the dialog template.
#include "wine_window_fixture.h"

namespace vltest {
namespace {

// "ROLE\tNAME\tVALUE\tDESCRIPTION" of the control, as window_probe prints it.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    while (fields.size() < 4) fields.emplace_back();
    return fields;
}

TEST_F(WineWindow, BarsAnswerAsProgressBarsDuringADownload) {
    ASSERT_NO_FATAL_FAILURE(StartSlowDownload());
    EXPECT_EQ(Split(ProbeText({kTitle, "accessible", "1000"})),
              (std::vector<std::string>{"48", "Total progress", "0%", "0/1"}));
    const std::vector<std::string> file = Split(ProbeText({kTitle, "accessible", "1001"}));
    EXPECT_EQ(file[0], "48");
    EXPECT_EQ(file[1], "File progress");
    // 16 KiB/s of 4 MiB: well below 100% while the test looks.
    EXPECT_TRUE(file[2].size() >= 2 && file[2].size() <= 3 && file[2].back() == '%') << file[2];
    EXPECT_EQ(file[3].rfind("big.bin (", 0), 0u) << file[3];
    Key(kTitle, "Escape");
    EXPECT_EQ(WindowExit(), 0);
}

TEST_F(WineWindow, ProxyFieldsAreNamedByTheirLabels) {
    StartWindow();
    Click(kTitle, 1009);
    ASSERT_TRUE(WaitForTitle(kProxyTitle)) << "the proxy dialog did not open";
    // The edits only: Wine names a combo box by its value, where Windows
    // names it by the label before it as well.
    const struct {
        const char* id;
        const char* name;
    } kFields[] = {
        {"1009", "Address:"}, {"1010", "Port:"}, {"1012", "Username:"}, {"1013", "Password:"}};
    for (const auto& field : kFields) {
        const std::vector<std::string> seen =
            Split(ProbeText({kProxyTitle, "accessible", field.id}));
        EXPECT_EQ(seen[1], field.name) << "field " << field.id << ", role " << seen[0];
    }
    Key(kProxyTitle, "Escape");
    Key(kTitle, "Escape");
    EXPECT_EQ(WindowExit(), 0);
}

}  // namespace
}  // namespace vltest
