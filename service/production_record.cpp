// The production record: one line per calibrated encoder appended to a plain text file, and the
// serial-number prompt that precedes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "files/safe_file.h"
#include "form/station.h"
#include "rules/utf8.h"
#include "service/service.h"

namespace enc {
namespace {

std::string ErrnoText(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// Number of characters of a UTF-8 text (continuation bytes not counted).
size_t CharacterCount(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

std::string FormatProductionRecord(const CalendarTime& t, const std::string& serial,
                                   const std::array<uint16_t, kCalibrationChannels>& values) {
  std::string r = "\n";
  r += std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) + " ";
  r += std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
  r += ";" + serial + ";";
  for (uint16_t v : values) r += std::to_string(v) + ";";
  return r;
}

std::string SerialFromPrompt(const std::string& text) {
  if (text.empty()) return "0";
  if (CharacterCount(text) == 8) return "1" + text;
  return text;
}

bool SerialTextAllowed(const std::string& text) {
  if (!IsValidUtf8(text)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ';' || c < 0x20 || c == 0x7F) return false;
    // U+0080..U+009F, the second block of control characters, in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

Result<> AppendToRecordFile(const std::string& path, const std::string& text) {
  // Never blocks: a FIFO or a device in the file's place is refused, since opening or writing one
  // can wait for ever.
  const Result<files::OpenedFile> opened = files::OpenRegular(path, /*truncate=*/false);
  if (!opened) return Result<>::Fail(opened.Why());
  const int fd = opened->fd;
  struct stat before {};
  const bool sized = ::fstat(fd, &before) == 0;

  int err = 0;
  // A record that fails part-way is taken back, so that a retry does not leave a broken line
  // behind.
  bool ok = files::AppendWhole(fd, text, sized ? before.st_size : 0);
  if (!ok) err = errno;
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    if (opened->created) ::unlink(path.c_str());
    return Result<>::Fail(Reason(ErrnoText(err)));
  }
  if (opened->created) {
    // The new file's name must reach the disk too.
    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }
  return Done{};
}

void AppendProductionRecord(Station& st) {
  ServiceState& s = st.service;
  std::array<uint16_t, kCalibrationChannels> values{};
  for (size_t c = 0; c < values.size(); ++c) values[c] = s.Channels[c].History[0];
  const std::string record = FormatProductionRecord(st.clock.LocalNow(), s.EncoderSerial, values);
  const Result<> appended = AppendToRecordFile(s.RecordPath, record);
  s.RecordError = appended.Why().en;
  if (appended) return;
  const std::string message =
      "Record di produzione NON scritto in " + s.RecordPath + ": " + s.RecordError;
  st.Log(message);
  st.Log("Correggere il problema e confermare di nuovo il numero di serie ");
}

void ConfirmSerialNumber(Station& st) {
  TForm1& f = st.form;
  const std::string& text = f.Edit5.Text;
  if (!SerialTextAllowed(text)) {
    // The record's separator or a line break would split the record, and bytes that are no text
    // would go raw into it; the prompt stays open.
    const std::string message =
        IsValidUtf8(text)
            ? "Numero di serie non valido: ';' e caratteri di controllo non sono ammessi "
            : "Numero di serie non valido: il testo contiene byte che non sono caratteri ";
    st.Log(message);
    st.ReportError(message);
    f.Edit5.HasFocus = true;
    return;
  }
  f.Panel7.Visible = false;
  st.service.EncoderSerial = SerialFromPrompt(text);
  st.service.SerialEntered = true;
}

}  // namespace enc
