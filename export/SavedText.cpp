/*
 * Turns what the grid holds for a cell into the bytes a writer saves, and maps single characters
 * between windows-1252 and Unicode. SavedCellText picks the text and passes anything that begins
 * like RTF to RichTextToPlain, which runs a TRtfReader over it once from start to end. The reader
 * keeps a stack of group states and a count of fallback characters still to drop. Its output
 * leaves through Emit for single characters or EmitText for whole pieces, and both obey the
 * current group's Skip flag.
 */
#include "export/SavedText.h"

#include <vector>

#include "platform/core/CodePage.h"

namespace exporter {

namespace {

// The texts of the writers are windows-1252 whatever the engine's setting is.
const platform::TCodePage& Windows1252() {
  static const platform::TCodePage page(platform::DefaultAnsiCodePageName);
  return page;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Destinations whose text is not part of the document's body.
bool IsSkippedDestination(std::string_view word) {
  // Compared whole and in exact case, so headerl needs an entry beside header. A match silences
  // its group from that word on, nested groups included.
  static constexpr std::string_view kSkipped[] = {
      "fonttbl",
      "colortbl",
      "stylesheet",
      "info",
      "pict",
      "object",
      "header",
      "headerl",
      "headerr",
      "headerf",
      "footer",
      "footerl",
      "footerr",
      "footerf",
      "footnote",
      "listtable",
      "listoverridetable",
      "rsidtbl",
      "generator",
      "themedata",
      "colorschememapping",
      "datastore",
      "latentstyles",
      "xmlnstbl",
      "filetbl",
      "revtbl",
      "pgdsctbl",
      "fldinst",
      "bkmkstart",
      "bkmkend",
      "field_instructions",
  };
  for (auto skipped : kSkipped) {
    if (word == skipped) return true;
  }
  return false;
}

// One group's reading state; a group inherits its parent's.
struct TGroupState {
  // Copied into a nested group at '{' and dropped with it at '}', so text resumes by itself once a
  // skipped destination closes.
  bool Skip = false;
  int UnicodeFallback = 1;  // \ucN: characters that stand in for each \uN
};

class TRtfReader {
 public:
  explicit TRtfReader(std::string_view rtf) : FRtf(rtf) {}

  std::string Read() {
    while (FPos < FRtf.size()) {
      char c = FRtf[FPos++];
      switch (c) {
        case '{':
          FStack.push_back(State());
          // Fallback characters do not reach across a group boundary; a count left standing would
          // swallow text of the next group.
          FPendingSkip = 0;
          break;
        case '}':
          // Surplus closing braces at most empty the stack; State() then makes a default entry for
          // the text that follows.
          if (!FStack.empty()) FStack.pop_back();
          FPendingSkip = 0;
          break;
        case '\\': ReadControl(); break;
        case '\r':
        case '\n': break;  // raw line breaks only wrap the source
        default: Emit(c);
      }
    }
    // The mark that ends the last paragraph is not part of the text.
    if (FText.size() >= 2 && FText.compare(FText.size() - 2, 2, "\r\n") == 0) FText.resize(FText.size() - 2);
    return FText;
  }

 private:
  TGroupState& State() {
    if (FStack.empty()) FStack.emplace_back();
    return FStack.back();
  }

  void Emit(char c) {
    if (FPendingSkip > 0) {
      --FPendingSkip;
      return;
    }
    if (!State().Skip) FText.push_back(c);
  }

  void EmitText(std::string_view text) {
    FPendingSkip = 0;
    if (!State().Skip) FText.append(text);
  }

  void ReadControl() {
    if (FPos >= FRtf.size()) return;
    char c = FRtf[FPos];
    if (!IsLetter(c)) {
      ++FPos;
      ReadControlSymbol(c);
      return;
    }
    size_t start = FPos;
    while (FPos < FRtf.size() && IsLetter(FRtf[FPos])) ++FPos;
    std::string_view word = FRtf.substr(start, FPos - start);
    bool hasParam = false;
    long param = 0;
    bool negative = false;
    if (FPos < FRtf.size() && FRtf[FPos] == '-') {
      negative = true;
      ++FPos;
    }
    while (FPos < FRtf.size() && IsDigit(FRtf[FPos])) {
      hasParam = true;
      // Further digits are consumed but no longer added, so param stays at or below 9999999 and
      // fits a 32-bit long.
      if (param < 1000000) param = param * 10 + (FRtf[FPos] - '0');
      ++FPos;
    }
    if (negative) param = -param;
    if (FPos < FRtf.size() && FRtf[FPos] == ' ') ++FPos;  // the delimiter belongs to the word
    ControlWord(word, hasParam, param);
  }

  void ReadControlSymbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}': Emit(c); break;
      case '\'': {
        int high = FPos < FRtf.size() ? HexValue(FRtf[FPos]) : -1;
        int low = FPos + 1 < FRtf.size() ? HexValue(FRtf[FPos + 1]) : -1;
        // FPos stays behind the quote, so the characters of a bad pair are read as ordinary input.
        if (high < 0 || low < 0) return;
        FPos += 2;
        // \'e9 gives 14 * 16 + 9 = 233, the byte 0xE9. Through Emit the whole escape counts as one
        // fallback character.
        Emit(static_cast<char>(high * 16 + low));
        break;
      }
      case '~': Emit('\xA0'); break;
      case '_': Emit('-'); break;
      case '*': State().Skip = true; break;
      // Of a CR LF behind the backslash, the CR gives the break and Read drops the LF.
      case '\r':
      case '\n': EmitText("\r\n"); break;
      default: break;  // optional hyphen and formula characters carry no text
    }
  }

  void ControlWord(std::string_view word, bool hasParam, long param) {
    if (IsSkippedDestination(word)) {
      State().Skip = true;
    } else if (word == "par" || word == "line" || word == "sect" || word == "row") {
      EmitText("\r\n");
    } else if (word == "tab" || word == "cell") {
      EmitText("\t");
    } else if (word == "uc") {
      if (hasParam && param >= 0) State().UnicodeFallback = static_cast<int>(param);
    } else if (word == "u" && hasParam) {
      // RTF writes N as a signed 16-bit number, so upper values arrive negative: -3913 + 65536 =
      // 61623, or 0xF0B7.
      char32_t codePoint = static_cast<char32_t>(param < 0 ? param + 65536 : param);
      if (auto ansi = UnicodeToAnsi(codePoint)) {
        EmitText(std::string(1, static_cast<char>(*ansi)));
        FPendingSkip = State().UnicodeFallback;
      }
      // Without a byte of its own the document's fallback text stands in.
    } else {
      static constexpr struct {
        std::string_view Word;
        char Ansi;
      } kSymbols[] = {{"emdash", '\x97'}, {"endash", '\x96'},    {"lquote", '\x91'},
                      {"rquote", '\x92'}, {"ldblquote", '\x93'}, {"rdblquote", '\x94'},
                      {"bullet", '\x95'}, {"emspace", ' '},      {"enspace", ' '}};
      for (const auto& symbol : kSymbols) {
        if (word == symbol.Word) EmitText(std::string(1, symbol.Ansi));
      }
    }
  }

  std::string_view FRtf;
  size_t FPos = 0;
  std::vector<TGroupState> FStack;
  int FPendingSkip = 0;
  std::string FText;
};

}  // namespace

std::string SavedCellText(std::string_view displayText, const std::optional<TCheckBoxCell>& checkBox,
                          std::string_view checkTrueText, std::string_view checkFalseText) {
  std::string_view text = displayText;
  if (text.empty() && checkBox) text = checkBox->Checked ? checkTrueText : checkFalseText;
  // Tested after the check box choice, so a check-true or check-false text may be rich text too.
  if (text.size() >= 2 && text[0] == '{' && text[1] == '\\') return RichTextToPlain(text);
  return std::string(text);
}

std::string RichTextToPlain(std::string_view rtf) { return TRtfReader(rtf).Read(); }

char32_t AnsiToUnicode(uint8_t ansi) { return Windows1252().Decode(ansi); }

std::optional<uint8_t> UnicodeToAnsi(char32_t codePoint) {
  // The range test must precede the cast, or 0x10041 would be cut to 0x0041 and come out as 'A'.
  if (codePoint > 0xFFFF || !Windows1252().CanEncode(static_cast<char16_t>(codePoint))) return std::nullopt;
  return Windows1252().Encode(static_cast<char16_t>(codePoint));
}

}  // namespace exporter
