// The SQL lexer (see Lexer.h).
//
// The scanner takes one character at a time and tests, in this order: ";" (end of
// statement), "--" and "/*" (comments), separators (tab, CR, LF, blank), then
// whether the character starts a new token or extends the one being built. Tokens
// that can never grow ("(", ")", ",", operators, quoted texts) are finished as
// soon as they start; words, numbers and the point stay open for what follows.
// Lines and columns count from 1: a line feed starts a new line, a carriage return
// does not move the column, every other byte moves it by one.
#include "engine/sql/Lexer.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

#include "engine/common/Exception.h"

namespace engine {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSeparator(char c) { return c == '\t' || c == '\r' || c == '\n' || c == ' '; }

// Characters that always end the token being built.
bool IsOperatorBoundary(char c) {
  switch (c) {
    case '>':
    case '<':
    case '=':
    case '(':
    case ')':
    case ',':
    case '/':
    case '*':
    case ':':
    case '?':
    case '|': return true;
    default: return false;
  }
}

struct TTextPos {
  int32_t Line = 1;
  int32_t Column = 1;
};

// One pass over the text; fills the statement list or raises.
class TTesScanner {
 public:
  TTesScanner(std::string_view text, const TTesSQLParams& params, std::vector<TTesStatement>& statements,
              std::vector<TTesParamRef>& refs)
      : FText(text), FParams(params), FStatements(statements), FRefs(refs) {}

  void Run() {
    while (FIndex < FText.size()) {
      const char c = FText[FIndex];
      if (c == ';') {
        FinishStatement();
        Step();
      } else if (c == '-' && NextChar() == '-') {
        // A comment separates tokens like a blank does.
        EndToken();
        while (FIndex < FText.size() && FText[FIndex] != '\n') Step();
      } else if (c == '/' && NextChar() == '*') {
        EndToken();
        Step();
        Step();
        while (FIndex < FText.size() && !(FText[FIndex] == '*' && NextChar() == '/')) Step();
        if (FIndex < FText.size()) {
          Step();
          Step();
        }
      } else if (IsSeparator(c)) {
        EndToken();
        Step();
      } else if (!FBuilding || IsBoundary(c)) {
        EndToken();
        StartToken(c);
      } else {
        Append(c);
      }
    }
    FinishStatement();
  }

 private:
  char NextChar() const { return FIndex + 1 < FText.size() ? FText[FIndex + 1] : '\0'; }

  TTextPos Here() const {
    return {static_cast<int32_t>(std::min<int64_t>(FLine, INT32_MAX)),
            static_cast<int32_t>(std::min<int64_t>(FColumn, INT32_MAX))};
  }

  // Consumes the current character and moves the line and column past it.
  void Step() {
    const char c = FText[FIndex++];
    if (c == '\n') {
      ++FLine;
      FColumn = 1;
    } else if (c != '\r') {
      ++FColumn;
    }
  }

  bool BuildingNumber() const { return FBuilding && FToken.Kind == ttInteger; }

  bool IsBoundary(char c) const {
    if (IsOperatorBoundary(c)) return true;
    // A point inside a number is its decimal point; after anything else it
    // qualifies a name.
    if (c == '.') return !BuildingNumber();
    if (FToken.Kind == ttPoint) return !IsDigit(c);
    if (c == '+' || c == '-') {
      if (FToken.Kind == ttWord) return true;
      // Only an exponent takes a sign: 1E-5 is one number, 5-3 is three tokens.
      const char previous = FToken.Text.back();
      return previous != 'E' && previous != 'e';
    }
    return false;
  }

  void Append(char c) {
    if (FToken.Kind == ttInteger) {
      const bool numeric = IsDigit(c) || c == '.' || c == 'E' || c == 'e' || c == '+' || c == '-';
      if (!numeric) {
        const TTextPos pos = Here();
        RaiseTesError(native::N30062, std::string(1, c), pos.Line, pos.Column);
      }
    } else if (FToken.Kind == ttPoint) {
      // ".5" is a number.
      FToken.Kind = ttInteger;
    }
    FToken.Text.push_back(c);
    Step();
  }

  void BeginToken(TTesTokenKind kind) {
    const TTextPos pos = Here();
    FToken = TTesToken{};
    FToken.Kind = kind;
    FToken.Line = pos.Line;
    FToken.Column = pos.Column;
    FBuilding = true;
  }

  // Emits a token that is complete as soon as it starts.
  void SingleToken(TTesTokenKind kind, size_t length) {
    BeginToken(kind);
    FToken.Text.assign(FText.substr(FIndex, length));
    for (size_t i = 0; i < length; ++i) Step();
    EndToken();
  }

  void StartToken(char c) {
    switch (c) {
      case '\'':
      case '"': ScanQuoted(ttString, c, false); return;
      case '[': ScanQuoted(ttBracketedName, ']', false); return;
      case '`': ScanQuoted(ttWord, '`', false); return;
      case ':': {
        const char next = NextChar();
        if (next == '\'' || next == '"' || next == '[') {
          ScanQuoted(ttWord, next == '[' ? ']' : next, true);
          return;
        }
        break;
      }
      case '(':
        ++FDepth;
        FLastOpen = Here();
        SingleToken(ttOpenParenthesis, 1);
        return;
      case ')':
        --FDepth;
        FLastClose = Here();
        SingleToken(ttCloseParenthesis, 1);
        return;
      case ',': SingleToken(ttComma, 1); return;
      case '.':
        BeginToken(ttPoint);
        FToken.Text = ".";
        Step();
        return;
      case '-':
      case '+':
      case '*':
      case '/':
      case '=': SingleToken(ttWord, 1); return;
      case '<':
      case '>':
      case '|': {
        // The comparison and concatenation operators are whole tokens; a lone
        // "<", ">" or "|" ends at once as well, so "x<5" is three tokens.
        const char next = NextChar();
        const bool joined =
            (c == '|' && next == '|') || (c == '<' && (next == '=' || next == '>')) || (c == '>' && next == '=');
        SingleToken(ttWord, joined ? 2 : 1);
        return;
      }
      default: break;
    }
    BeginToken(IsDigit(c) ? ttInteger : ttWord);
    FToken.Text.push_back(c);
    Step();
  }

  // Quoted text runs to its close character; a doubled close character stands for
  // one. Inside backquotes a backslash is dropped and the character after it is
  // taken through the same rules. A ":" before the quote makes a quoted
  // parameter name.
  void ScanQuoted(TTesTokenKind kind, char close, bool parameter) {
    const bool backquoted = close == '`';
    BeginToken(kind);
    FNotReserved = close == ']' || backquoted;
    FUnterminated = Here();
    if (parameter) {
      FToken.Text = ":";
      Step();
    }
    Step();  // the opening character
    while (FIndex < FText.size()) {
      if (backquoted && FText[FIndex] == '\\') {
        Step();
        if (FIndex >= FText.size()) break;
      }
      const char c = FText[FIndex];
      if (c == close) {
        if (NextChar() == close) {
          FToken.Text.push_back(close);
          Step();
          Step();
          continue;
        }
        Step();
        FUnterminated.reset();
        EndToken();
        return;
      }
      FToken.Text.push_back(c);
      Step();
    }
    // Reported when the statement is finished; the partial token is dropped.
    FBuilding = false;
    FNotReserved = false;
  }

  void EndToken() {
    if (!FBuilding) return;
    FBuilding = false;
    if (FToken.Kind == ttInteger) {
      if (FToken.Text.find_first_of(".Ee") != std::string::npos) FToken.Kind = ttReal;
    } else if (FToken.Kind == ttWord) {
      EndWord();
    }
    FNotReserved = false;
    FTokens.push_back(std::move(FToken));
    FToken = TTesToken{};
  }

  void EndWord() {
    const char first = FToken.Text.empty() ? '\0' : FToken.Text.front();
    if (first == ':') {
      std::string name = FToken.Text.substr(1);
      const TTesSQLParam* param = FParams.Find(name);
      if (param == nullptr) RaiseTesError(native::N30358, name);
      FToken.Kind = ttParameter;
      FToken.Value = *param;
      AddRef({name, -1});
      FToken.Text = std::move(name);
    } else if (first == '?') {
      // Markers take the supplied parameters in order across the whole text.
      const size_t index = FQuestionMarks++;
      std::string name = "Param" + std::to_string(index + 1);
      if (index >= static_cast<size_t>(FParams.Count())) RaiseTesError(native::N30358, name);
      FToken.Kind = ttParameter;
      FToken.Value = FParams[static_cast<int>(index)];
      AddRef({name, static_cast<int32_t>(index)});
      FToken.Text = std::move(name);
    } else if (!FNotReserved) {
      const uint16_t code = TesLookupKeyword(FToken.Text);
      if (code != kwNone) {
        FToken.Kind = ttKeyword;
        FToken.KeywordCode = code;
      }
    }
  }

  void AddRef(TTesParamRef ref) {
    FToken.ParamSlot = static_cast<int32_t>(FRefs.size());
    FRefs.push_back(std::move(ref));
  }

  void FinishStatement() {
    EndToken();
    if (FDepth > 0) RaiseTesError(native::N30059, FLastOpen.Line, FLastOpen.Column);
    if (FDepth < 0) RaiseTesError(native::N30060, FLastClose.Line, FLastClose.Column);
    if (FUnterminated) RaiseTesError(native::N30061, FUnterminated->Line, FUnterminated->Column);
    if (!FTokens.empty()) {
      TTesStatement statement;
      statement.Tokens = std::move(FTokens);
      const TTextPos end = Here();
      statement.EndLine = end.Line;
      statement.EndColumn = end.Column;
      FStatements.push_back(std::move(statement));
    }
    FTokens.clear();
  }

  std::string_view FText;
  const TTesSQLParams& FParams;
  std::vector<TTesStatement>& FStatements;
  std::vector<TTesParamRef>& FRefs;

  size_t FIndex = 0;
  int64_t FLine = 1;
  int64_t FColumn = 1;

  bool FBuilding = false;
  bool FNotReserved = false;  // the token was closed by "]" or a backquote
  TTesToken FToken;
  std::vector<TTesToken> FTokens;

  int64_t FDepth = 0;
  TTextPos FLastOpen;
  TTextPos FLastClose;
  std::optional<TTextPos> FUnterminated;
  size_t FQuestionMarks = 0;
};

}  // namespace

std::vector<int> TesResolveParams(const std::vector<TTesParamRef>& refs, const TTesSQLParams& params) {
  std::vector<int> indexes;
  indexes.reserve(refs.size());
  for (const TTesParamRef& ref : refs) {
    if (ref.Position >= 0) {
      if (ref.Position >= params.Count()) RaiseTesError(native::N30358, ref.Name);
      indexes.push_back(ref.Position);
      continue;
    }
    const TTesSQLParam* param = params.Find(ref.Name);
    if (param == nullptr) RaiseTesError(native::N30358, ref.Name);
    indexes.push_back(static_cast<int>(param - &params[0]));
  }
  return indexes;
}

TTesLexer::TTesLexer(std::string_view text, const TTesSQLParams& params) : FText(text) {
  TTesScanner(FText, params, FStatements, FParamRefs).Run();
}

TTesLexer::TTesLexer(std::vector<TTesToken> tokens) {
  if (tokens.empty()) return;
  TTesStatement statement;
  statement.EndLine = tokens.back().Line;
  statement.EndColumn = tokens.back().Column;
  statement.Tokens = std::move(tokens);
  FStatements.push_back(std::move(statement));
}

bool TTesLexer::HasStatement() const { return FStatementIndex >= 0 && FStatementIndex < StatementCount(); }

bool TTesLexer::NextStatement() {
  if (FStatementIndex < StatementCount()) ++FStatementIndex;
  return HasStatement();
}

TTesToken TTesLexer::TokenAt(int32_t position) const {
  if (!HasStatement()) return TTesToken{};
  const TTesStatement& statement = FStatements[static_cast<size_t>(FStatementIndex)];
  if (position >= 0 && position < statement.TokenCount()) return statement.Tokens[static_cast<size_t>(position)];
  TTesToken end;
  end.Line = statement.EndLine;
  end.Column = statement.EndColumn;
  return end;
}

bool TTesLexer::CurrentToken(TTesToken& token) const {
  token = TokenAt(GetPosition());
  return token.Kind != ttNone;
}

TTesToken TTesLexer::Advance() {
  if (HasStatement()) {
    TTesStatement& statement = FStatements[static_cast<size_t>(FStatementIndex)];
    if (statement.Position < statement.TokenCount()) ++statement.Position;
  }
  return TokenAt(GetPosition());
}

TTesToken TTesLexer::Peek() const { return TokenAt(GetPosition() + 1); }

int32_t TTesLexer::GetPosition() const {
  return HasStatement() ? FStatements[static_cast<size_t>(FStatementIndex)].Position : 0;
}

void TTesLexer::SetPosition(int32_t position) {
  if (!HasStatement()) return;
  TTesStatement& statement = FStatements[static_cast<size_t>(FStatementIndex)];
  statement.Position = std::clamp(position, 0, statement.TokenCount());
}

const TTesParamValue& TTesLexer::ParamValue(const TTesToken& token) const {
  FParamValuesUsed = true;
  return token.Value;
}

bool TTesLexer::IsKeyword(const TTesToken& token, uint16_t code) {
  return token.Kind == ttKeyword && (code == kwNone || token.KeywordCode == code);
}

}  // namespace engine
