// Field objects: one per column of a dataset, giving typed access to that column
// of the dataset's active record.
//
// A field holds no value of its own. Reading goes to the dataset
// (TDataSet::GetFieldData) in the native form of the field's type (FieldType.h);
// writing goes through TDataSet::SetFieldValue, which checks the state (edit,
// insert or set-key), read-only and the size of the native form before the
// dataset stores it, then announces the change to the data links.
//
// The As... accessors convert between the native form and C++ values; a
// conversion a type does not offer raises "Cannot access field '%s' as type %s",
// text that does not parse raises the type's "... is not a valid ... value"
// error, and an integer outside the type's range raises the range error. Every
// accessor of a NULL field gives the type's empty value (0, "", false).
//
// Ownership: the dataset owns its fields (TDataSet::Fields); a field borrows its
// dataset. FieldNo is the 1-based position of the field's definition in the
// dataset's FieldDefs, 0 for a calculated field or an unbound one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/DateTime.h"
#include "framework/FieldType.h"

namespace framework {

class TDataSet;

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

class TField {
 public:
  TField(TFieldType dataType, std::string fieldName, int size);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return FFieldName; }
  TFieldType DataType() const { return FDataType; }
  int Size() const { return FSize; }
  int FieldNo() const { return FFieldNo; }
  // Position in the dataset's Fields.
  int Index() const { return FIndex; }
  TDataSet* DataSet() const { return FDataSet; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind kind) { FFieldKind = kind; }
  bool IsCalculated() const { return FFieldKind != fkData; }

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool Required() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible) { FVisible = visible; }
  // The caption of the field; its name unless a label was set.
  const std::string& DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(std::string label) { FDisplayLabel = std::move(label); }

  bool IsNull() const;
  void Clear() { SetData(nullptr); }

  std::string AsString() const { return IsNull() ? std::string() : GetAsString(); }
  void SetAsString(std::string_view value) { SetAsStringValue(value); }
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value) { SetAsLargeIntValue(value); }
  int64_t AsLargeInt() const { return IsNull() ? 0 : GetAsLargeInt(); }
  void SetAsLargeInt(int64_t value) { SetAsLargeIntValue(value); }
  double AsFloat() const { return IsNull() ? 0.0 : GetAsFloat(); }
  void SetAsFloat(double value) { SetAsFloatValue(value); }
  bool AsBoolean() const { return IsNull() ? false : GetAsBoolean(); }
  void SetAsBoolean(bool value) { SetAsBooleanValue(value); }
  TDateTime AsDateTime() const { return IsNull() ? 0.0 : GetAsDateTime(); }
  void SetAsDateTime(TDateTime value) { SetAsDateTimeValue(value); }

  // The text a grid or a label shows; OnGetText may replace it.
  std::string DisplayText() const;
  // The text an edit box edits; setting it goes through OnSetText when set.
  std::string Text() const;
  void SetText(std::string_view text);

  // Raw access in the native form; false / nullptr for NULL.
  bool GetData(std::string& data) const;
  void SetData(const std::string* data);

  // Called after the field's value changed in the active record.
  std::function<void(TField&)> OnChange;
  // Replaces the text: (field, text, displayText).
  std::function<void(const TField&, std::string&, bool)> OnGetText;
  std::function<void(TField&, std::string_view)> OnSetText;

 protected:
  // Converters for a non-NULL value; the defaults raise the access error.
  virtual std::string GetAsString() const;
  virtual int64_t GetAsLargeInt() const;
  virtual double GetAsFloat() const;
  virtual bool GetAsBoolean() const;
  virtual TDateTime GetAsDateTime() const;
  // Setters; an empty text sets NULL for every type but strings.
  virtual void SetAsStringValue(std::string_view value);
  virtual void SetAsLargeIntValue(int64_t value);
  virtual void SetAsFloatValue(double value);
  virtual void SetAsBooleanValue(bool value);
  virtual void SetAsDateTimeValue(TDateTime value);
  // The shown text of a non-NULL value; the string form by default.
  virtual std::string GetDisplayValue() const { return GetAsString(); }

  // The native bytes of the (non-NULL) value.
  std::string Native() const;
  void SetNative(const std::string& data) { SetData(&data); }
  [[noreturn]] void AccessError(std::string_view typeName) const;
  [[noreturn]] void ParseError(std::string_view message, std::string_view text) const;

 private:
  friend class TDataSet;
  std::string FFieldName;
  TFieldType FDataType;
  int FSize;
  int FFieldNo = 0;
  int FIndex = -1;
  TDataSet* FDataSet = nullptr;
  TFieldKind FFieldKind = fkData;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FVisible = true;
  std::string FDisplayLabel;
};

// 8-bit text: ftString, ftFixedChar. A longer text is cut to Size characters,
// as an edit box limited to the field's size would.
class TStringField : public TField {
 public:
  TStringField(std::string fieldName, int size, TFieldType dataType = ftString);

 protected:
  std::string GetAsString() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  bool GetAsBoolean() const override;
  TDateTime GetAsDateTime() const override;
  void SetAsStringValue(std::string_view value) override;
  void SetAsLargeIntValue(int64_t value) override;
  void SetAsFloatValue(double value) override;
  void SetAsBooleanValue(bool value) override;
  void SetAsDateTimeValue(TDateTime value) override;
};

// A GUID as its 38-character text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
class TGuidField : public TStringField {
 public:
  explicit TGuidField(std::string fieldName);
};

// 16-bit text; AsString converts from and to the 8-bit ANSI code page
// (windows-1252), characters it lacks becoming '?'.
class TWideStringField : public TStringField {
 public:
  TWideStringField(std::string fieldName, int size);
  std::u16string AsWideString() const;
  void SetAsWideString(const std::u16string& value);

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
};

// Integers of every width; the range follows the data type.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(std::string fieldName, TFieldType dataType = ftInteger);
  int64_t MinValue() const { return FMinValue; }
  int64_t MaxValue() const { return FMaxValue; }

 protected:
  std::string GetAsString() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  void SetAsStringValue(std::string_view value) override;
  void SetAsLargeIntValue(int64_t value) override;
  void SetAsFloatValue(double value) override;

 private:
  int64_t FMinValue;
  int64_t FMaxValue;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(std::string fieldName) : TIntegerField(std::move(fieldName), ftSmallint) {}
};
class TWordField : public TIntegerField {
 public:
  explicit TWordField(std::string fieldName) : TIntegerField(std::move(fieldName), ftWord) {}
};
// Filled by the dataset when a new record is posted.
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(std::string fieldName) : TIntegerField(std::move(fieldName), ftAutoInc) {}
};
class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(std::string fieldName) : TIntegerField(std::move(fieldName), ftLargeint) {}
};

// ftFloat, ftCurrency and ftBCD (held as a double). The string form is the
// shortest text that reads back to the same double; currency shows two decimals.
class TFloatField : public TField {
 public:
  explicit TFloatField(std::string fieldName, TFieldType dataType = ftFloat);

 protected:
  std::string GetAsString() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  void SetAsStringValue(std::string_view value) override;
  void SetAsLargeIntValue(int64_t value) override;
  void SetAsFloatValue(double value) override;
  std::string GetDisplayValue() const override;
};
class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(std::string fieldName) : TFloatField(std::move(fieldName), ftCurrency) {}
};
class TBCDField : public TFloatField {
 public:
  explicit TBCDField(std::string fieldName) : TFloatField(std::move(fieldName), ftBCD) {}
};

// "True" / "False"; setting from text accepts those words in any case, and
// "T", "F", "1", "0".
class TBooleanField : public TField {
 public:
  explicit TBooleanField(std::string fieldName);

 protected:
  std::string GetAsString() const override;
  bool GetAsBoolean() const override;
  void SetAsStringValue(std::string_view value) override;
  void SetAsBooleanValue(bool value) override;
};

// ftDateTime and ftTimeStamp; TDateField and TTimeField keep one half.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(std::string fieldName, TFieldType dataType = ftDateTime);

 protected:
  std::string GetAsString() const override;
  double GetAsFloat() const override;
  TDateTime GetAsDateTime() const override;
  void SetAsStringValue(std::string_view value) override;
  void SetAsFloatValue(double value) override;
  void SetAsDateTimeValue(TDateTime value) override;
};
class TDateField : public TDateTimeField {
 public:
  explicit TDateField(std::string fieldName) : TDateTimeField(std::move(fieldName), ftDate) {}
};
class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(std::string fieldName) : TDateTimeField(std::move(fieldName), ftTime) {}
};

// ftBytes (exactly Size bytes; a shorter value is padded with zeros) and
// ftVarBytes (up to Size bytes). AsString is the bytes themselves.
class TBytesField : public TField {
 public:
  TBytesField(std::string fieldName, int size, TFieldType dataType = ftBytes);

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
};
class TVarBytesField : public TBytesField {
 public:
  TVarBytesField(std::string fieldName, int size) : TBytesField(std::move(fieldName), size, ftVarBytes) {}
};

// BLOB kinds; memos hold 8-bit text. The shown text names the kind, in capitals
// when there is a value: "(BLOB)" / "(Blob)", "(MEMO)" / "(Memo)".
class TBlobField : public TField {
 public:
  explicit TBlobField(std::string fieldName, TFieldType dataType = ftBlob);

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  std::string GetDisplayValue() const override;
};
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(std::string fieldName, TFieldType dataType = ftMemo)
      : TBlobField(std::move(fieldName), dataType) {}
};
class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(std::string fieldName) : TBlobField(std::move(fieldName), ftGraphic) {}
};

// The field class of a type; raises "Field '%s' is of an unknown type".
std::unique_ptr<TField> CreateField(TFieldType dataType, std::string fieldName, int size = 0);

}  // namespace framework
