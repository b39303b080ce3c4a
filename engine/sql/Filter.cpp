// A dataset's filter text (see Filter.h).
#include "engine/sql/Filter.h"

#include <algorithm>

#include "framework/Field.h"
#include "platform/core/ByteOrder.h"

namespace engine {

// Decides for each record of a dataset whether it passes the filter text. The constructor hooks
// the dataset's event, which calls Accepts; the expression evaluated there fetches its operands
// back from the dataset through the field source and TesFieldDataToVariant. An open dataset has
// its text parsed in SetFilter, a closed one on the first call of Accepts. Adopt replaces the
// expression together with the list of fields it was bound to, and StillBound compares that list
// with the dataset to tell when a new parse is due.
std::string TTesDataSetFieldSource::FieldName(int index) const { return FDataSet.Fields(index).FieldName(); }

std::string TTesDataSetFieldSource::TableName(int index) const {
  (void)index;
  return FTableName;
}

TTesAdvancedType TTesDataSetFieldSource::FieldType(int index) const {
  return AdvancedTypeOfFieldType(static_cast<TFrameworkFieldType>(FDataSet.Fields(index).DataType()));
}

void TTesDataSetFieldSource::GetFieldValue(int index, TTesVariant& value) {
  const framework::TField& field = FDataSet.Fields(index);
  std::string data;
  const bool present = field.GetData(data);
  TesFieldDataToVariant(field.DataType(), present ? &data : nullptr, value);
}

void TesFieldDataToVariant(framework::TFieldType fieldType, const std::string* data, TTesVariant& value) {
  const TTesBaseType base =
      BaseTypeOfAdvancedType(AdvancedTypeOfFieldType(static_cast<TFrameworkFieldType>(fieldType)));
  if (data == nullptr) {
    value.SetNull(base);
    return;
  }
  const char* bytes = data->data();
  const size_t size = data->size();
  // A native form shorter than its type is a fault of the dataset; reading it
  // would run past the buffer, so it is taken as NULL.
  const size_t fixed = framework::FieldTypeFixedSize(fieldType);
  // A fixed size of 0 turns this check off, so the cases that use the whole data must cope with
  // any length, including none.
  if (fixed > 0 && size < fixed) {
    value.SetNull(base);
    return;
  }
  switch (fieldType) {
    case framework::ftString:
    case framework::ftFixedChar:
    case framework::ftGuid: value.SetAsString(*data, base == btFixedChar ? btFixedChar : btString); return;
    case framework::ftWideString: {
      // The division rounds down, so an odd last byte is dropped: 5 bytes give 2 characters.
      std::u16string text(size / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(platform::ReadU16(bytes + 2 * i));
      value.SetAsWideString(text);
      return;
    }
    case framework::ftSmallint: value.SetAsSmallInt(platform::ReadI16(bytes)); return;
    case framework::ftWord: value.SetAsWord(platform::ReadU16(bytes)); return;
    case framework::ftInteger:
    case framework::ftAutoInc: value.SetAsInteger(platform::ReadI32(bytes)); return;
    case framework::ftLargeint: value.SetAsLargeInt(platform::ReadI64(bytes)); return;
    // Read as a 16-bit number, with any value but zero counting as true.
    case framework::ftBoolean: value.SetAsLogical(platform::ReadI16(bytes) != 0); return;
    case framework::ftFloat:
    case framework::ftBCD: value.SetAsDouble(platform::ReadF64(bytes)); return;
    case framework::ftCurrency: value.SetAsCurrency(platform::ReadF64(bytes)); return;
    case framework::ftDate: value.SetAsDate(platform::ReadI32(bytes)); return;
    case framework::ftTime: value.SetAsTime(platform::ReadI32(bytes)); return;
    case framework::ftDateTime:
    // Two 32-bit parts, at offsets 0 and 4, so the value needs 8 bytes.
    case framework::ftTimeStamp: value.SetAsDateTime({platform::ReadI32(bytes), platform::ReadI32(bytes + 4)}); return;
    case framework::ftMemo:
    case framework::ftFmtMemo: value.SetAsString(*data, btMemo); return;
    default: {
      const std::vector<uint8_t> raw(data->begin(), data->end());
      // A type without a case of its own is passed on as raw bytes. It keeps its base type if that
      // is a byte string and becomes btBlob otherwise.
      value.SetAsBytes(raw, IsByteStringBase(base) ? base : btBlob);
      return;
    }
  }
}

TTesDataSetFilter::TTesDataSetFilter(framework::TDataSet& dataSet) : FDataSet(dataSet), FSource(dataSet) {
  // The handler captures this, so the object must stay at one address and the destructor must
  // unhook it. The program's handler gets accept by reference and can still refuse a record, but
  // it cannot bring back one the text refused.
  FDataSet.OnFilterRecord = [this](framework::TDataSet& filtered, bool& accept) {
    accept = Accepts();
    if (accept && OnFilterRecord) OnFilterRecord(filtered, accept);
  };
}

TTesDataSetFilter::~TTesDataSetFilter() { FDataSet.OnFilterRecord = nullptr; }

std::unique_ptr<TTesExpression> TTesDataSetFilter::Parse(std::string_view text) const {
  auto expression = std::make_unique<TTesExpression>();
  expression->ParseFilter(FSource, text, FOptions.PartialCompare, FOptions.CaseInsensitive);
  return expression;
}

namespace {

bool IsBlank(std::string_view text) {
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and would
  // pass as blanks. An empty text counts as blank.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

// Expects an expression that is already bound, as Parse returns it, because the field indexes are
// read here. Null clears the filter and its field list together.
void TTesDataSetFilter::Adopt(std::unique_ptr<TTesExpression> expression) {
  FExpression = std::move(expression);
  FBound.clear();
  if (!FExpression) return;
  for (const TTesExprNodeField* field : TTesExpression::FieldsOf(FExpression->Root())) {
    FBound.emplace_back(field->FieldIndex(), FDataSet.Fields(field->FieldIndex()).FieldName());
  }
}

void TTesDataSetFilter::SetFilter(std::string_view text) {
  std::unique_ptr<TTesExpression> expression;
  // Parsing comes before any member changes, so an error leaves text and expression as they were.
  // For a closed dataset the expression stays null, which makes Accepts parse later.
  if (!IsBlank(text) && FDataSet.Active()) expression = Parse(text);
  FText = std::string(text);
  Adopt(std::move(expression));
  Refilter();
}

void TTesDataSetFilter::SetFilterOptions(TTesFilterOptions options) {
  FOptions = options;
  // A tree that exists takes the new flags without another parse; otherwise Parse picks them up
  // from FOptions when it runs.
  if (FExpression) {
    FExpression->SetCaseInsensitive(options.CaseInsensitive);
    FExpression->SetPartial(options.PartialCompare);
  }
  Refilter();
}

void TTesDataSetFilter::Refilter() {
  if (FDataSet.Active() && FDataSet.Filtered()) FDataSet.First();
}

bool TTesDataSetFilter::StillBound() const {
  for (const auto& [index, name] : FBound) {
    // The index is tested first, so Fields is not asked for a position that has gone. A field
    // bound as index 3 fails at once when only 3 fields remain.
    if (index >= FDataSet.FieldCount() || FDataSet.Fields(index).FieldName() != name) return false;
  }
  return true;
}

bool TTesDataSetFilter::Accepts() {
  // A blank text has no expression, so it must be accepted before the next line tries to parse it.
  if (IsBlank(FText)) return true;
  // For a text set while the dataset was closed, a syntax error surfaces here, during the reading
  // of records.
  if (!FExpression || !StillBound()) Adopt(Parse(FText));
  return FExpression->EvaluateCondition();
}

}  // namespace engine
