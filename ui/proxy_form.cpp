/*
 * Translates between the proxy section of the ini document and the values a dialog shows. Load
 * fills m_ini and sets m_szIniPath; Save changes that same document and writes it to that path, so
 * Load must come first. ProxyTypeByIndex turns list positions into stored type numbers and back,
 * and the password is converted on its way in and out.
 */
#include "ui/proxy_form.h"

#include <climits>
#include <cstdint>
#include <iterator>

#include "platform/path.h"
#include "runtime/program_files.h"
#include "transfer/password_protection.h"
#include "transfer/proxy_settings.h"

namespace vl {

namespace {

// The two arrays are parallel, so a type added to just one of them stops the build. Only the
// lengths are compared; keeping the order equal is up to whoever edits them.
static_assert(std::size(kProxyTypeNames) == std::size(ProxyTypeByIndex));

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// Writes *value on success only, so a rejected text leaves the caller's number alone. " -12 " is
// trimmed to "-12" and gives -12; "+ 5" fails, since a blank after the sign is not a digit.
bool ParsePortText(const std::u16string& text, int* value) {
    size_t i = 0;
    size_t end = text.size();
    while (i < end && IsBlank(text[i])) ++i;
    while (end > i && IsBlank(text[end - 1])) --end;
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // Catches empty text, blanks alone and a sign with no digits.
    if (i == end) return false;
    std::int64_t number = 0;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        number = number * 10 + (text[i] - u'0');
        // One more than INT_MAX is let through because the sign is applied later: "-2147483648" is
        // valid, while "2147483648" fails the range check after the loop. Testing at each digit
        // also keeps long input from overflowing the 64-bit number.
        if (number > static_cast<std::int64_t>(INT_MAX) + 1) return false;
    }
    if (negative) number = -number;
    if (number > INT_MAX || number < INT_MIN) return false;
    *value = static_cast<int>(number);
    return true;
}

std::u16string PortText(int port) {
    const std::string digits = std::to_string(port);
    return std::u16string(digits.begin(), digits.end());
}

ProxyFields ProxyForm::Load() {
    platform::CreateFolder(platform::JoinPath(platform::ModuleFolder(), kConfigFolder));
    m_szIniPath = ProxyIniPath();
    platform::PrepareIniDocument(m_ini);
    platform::LoadIniFile(m_ini, m_szIniPath);

    ProxyFields fields;
    const long type = m_ini.GetLongValue(kProxySection, kProxyType, kNoProxy);
    // Position 0 is skipped because typeIndex already starts there, which also covers a stored
    // number that matches no entry.
    for (int i = 1; i < static_cast<int>(std::size(ProxyTypeByIndex)); ++i) {
        if (type == ProxyTypeByIndex[i]) fields.typeIndex = i;
    }
    fields.address = m_ini.GetValue(kProxySection, kProxyAddr, u"");
    fields.port = static_cast<int>(m_ini.GetLongValue(kProxySection, kProxyPort, 8080));
    fields.user = m_ini.GetValue(kProxySection, kProxyUser, u"");
    fields.password = UnprotectProxyPassword(m_ini.GetValue(kProxySection, kProxyPass, u""));
    return fields;
}

ProxySaveResult ProxyForm::Save(const ProxyFields& fields) {
    // Protection comes before the first change to the document, so after a refusal it still holds
    // what it held before and OK can be tried again.
    std::u16string stored;
    // Saving without it would look as if the password had been kept.
    if (!ProtectProxyPassword(fields.password, &stored)) return ProxySaveResult::CantProtect;
    int index = fields.typeIndex;
    // A list without a selection can pass -1, which must not reach the array.
    if (index < 0 || index >= static_cast<int>(std::size(ProxyTypeByIndex))) index = 0;
    m_ini.SetLongValue(kProxySection, kProxyType, ProxyTypeByIndex[index]);
    m_ini.SetValue(kProxySection, kProxyAddr, fields.address.c_str());
    m_ini.SetLongValue(kProxySection, kProxyPort, fields.port);
    m_ini.SetValue(kProxySection, kProxyUser, fields.user.c_str());
    m_ini.SetValue(kProxySection, kProxyPass, stored.c_str());
    platform::SaveIniFile(m_ini, m_szIniPath);  // a failed save is not reported
    return ProxySaveResult::Saved;
}

}  // namespace vl
