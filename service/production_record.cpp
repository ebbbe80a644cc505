// The production record: one line per calibrated encoder appended to a plain text file, and the
// serial-number prompt that precedes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "form/station.h"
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

std::string ParentDirectory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What a path names when it is not a regular file, for the operator's message.
const char* FileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

std::string NotRegularText(mode_t mode) {
  if (S_ISDIR(mode)) return ErrnoText(EISDIR);
  return std::string("not a regular file (") + FileKind(mode) + ")";
}

// Opens the record file for appending, creating it when missing. Never blocks: a FIFO or device
// in its place is refused, since opening or writing one can wait for ever.
int OpenRecordFile(const std::string& path, bool& created, std::string& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = NotRegularText(info.st_mode);
    return -1;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
    created = fd >= 0;
  }
  if (fd < 0) {
    error = ErrnoText(errno);
    return -1;
  }
  // The name may have been swapped for something else since the check above.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = NotRegularText(info.st_mode);
    ::close(fd);
    return -1;
  }
  return fd;
}

// True for text that is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool ValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    int more = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      cp = c & 0x07u;
    } else {
      return false;
    }
    if (i + static_cast<size_t>(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    const uint32_t lowest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < lowest[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

bool WriteAll(int fd, const std::string& text, int& err) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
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
  if (!ValidUtf8(text)) return false;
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

bool AppendToRecordFile(const std::string& path, const std::string& text, std::string& error) {
  error.clear();
  bool created = false;
  const int fd = OpenRecordFile(path, created, error);
  if (fd < 0) return false;
  struct stat before {};
  const bool sized = ::fstat(fd, &before) == 0;

  int err = 0;
  bool ok = WriteAll(fd, text, err);
  if (ok && ::fsync(fd) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok && sized) {
    // Take back a partly written record so that a retry does not leave a broken line behind.
    // Best effort: the failure being reported already says the record is not there.
    if (::ftruncate(fd, before.st_size) != 0) err = err != 0 ? err : errno;
  }
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    error = ErrnoText(err);
    if (created) ::unlink(path.c_str());
    return false;
  }
  if (created) {
    // The new file's name must reach the disk too.
    const int dir = ::open(ParentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }
  return true;
}

void AppendProductionRecord(Station& st) {
  ServiceState& s = st.service;
  std::array<uint16_t, kCalibrationChannels> values{};
  for (size_t c = 0; c < values.size(); ++c) values[c] = s.Channels[c].History[0];
  const std::string record = FormatProductionRecord(st.clock.LocalNow(), s.EncoderSerial, values);
  if (AppendToRecordFile(s.RecordPath, record, s.RecordError)) return;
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
        ValidUtf8(text)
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
