/*
 * Builds, reads and writes the bytes of worksheet cell and ROW records. The Create functions start
 * from a zeroed block that already holds row, column and XF, then fill in their own value.
 * Accessors call NeedData for the bytes they are about to touch before going to FData. Two types
 * carry more than bytes: a LABELSST owns one reference on its shared string and looks up the index
 * when written, and a FORMULA owns the records that trail it. EncodeRK and DecodeRK convert
 * between doubles and the four-byte RK form.
 */
#include "export/xls/CellRecords.h"

#include <bit>
#include <cmath>

#include "export/xls/SST.h"
#include "export/xls/XlsError.h"
#include "platform/core/ByteOrder.h"

namespace exporter {

using platform::ReadU16;
using platform::ReadU32;
using platform::WriteU16;
using platform::WriteU32;

namespace cell {
// Value is the first byte after the common six-byte header, so a BLANK ends exactly there and the
// other sizes are 6 plus the value: 4 for LABELSST and RK, 8 for NUMBER, 2 for BOOLERR.
constexpr size_t Row = 0, Column = 2, XF = 4, Value = 6;
constexpr size_t LabelSSTSize = 10, NumberSize = 14, RKSize = 10, BlankSize = 6, BoolErrSize = 8;
constexpr size_t FormulaTokens = TFormulaRecord::FixedSize;
}  // namespace cell

namespace row {
constexpr size_t First = 2, LastPlusOne = 4, Height = 6, Unused = 8, Options = 12, Always = 13, XF = 14;
// The top four bits of the field are border flags: a stored 0x100F means XF 15.
constexpr uint16_t XFMask = 0x0FFF;
}  // namespace row

// Size must be at least 6 for the three fields. The zero fill matters: callers leave bytes unset
// and rely on it, as a new FORMULA does for its cached result and options.
static std::vector<uint8_t> CellData(size_t size, uint16_t r, uint16_t c, uint16_t xf) {
  std::vector<uint8_t> data(size, 0);
  WriteU16(&data[cell::Row], r);
  WriteU16(&data[cell::Column], c);
  WriteU16(&data[cell::XF], xf);
  return data;
}

uint16_t TBaseRowColRecord::Row() const {
  NeedData(4);
  return ReadU16(&FData[cell::Row]);
}
uint16_t TBaseRowColRecord::Column() const {
  NeedData(4);
  return ReadU16(&FData[cell::Column]);
}
void TBaseRowColRecord::SetRow(uint16_t r) {
  NeedData(4);
  WriteU16(&FData[cell::Row], r);
}
void TBaseRowColRecord::SetColumn(uint16_t c) {
  NeedData(4);
  WriteU16(&FData[cell::Column], c);
}

uint16_t TCellRecord::FormatIndex() const {
  NeedData(6);
  return ReadU16(&FData[cell::XF]);
}
void TCellRecord::SetFormatIndex(uint16_t xf) {
  NeedData(6);
  WriteU16(&FData[cell::XF], xf);
}

// The new row covers no columns and its XF is the default one. With these two option bytes IsPlain
// holds, so TCells may drop the row again once it has no cells.
std::unique_ptr<TRowRecord> TRowRecord::Create(uint16_t r) {
  std::vector<uint8_t> data(Size, 0);
  WriteU16(&data[cell::Row], r);
  WriteU16(&data[row::Height], 255);
  data[row::Options] = 0x00;
  data[row::Always] = 0x01;
  WriteU16(&data[row::XF], 15);
  return std::make_unique<TRowRecord>(rid::Row, std::move(data));
}
uint16_t TRowRecord::FirstColumn() const {
  NeedData(Size);
  return ReadU16(&FData[row::First]);
}
uint16_t TRowRecord::LastColumnPlusOne() const {
  NeedData(Size);
  return ReadU16(&FData[row::LastPlusOne]);
}
void TRowRecord::SetColumns(uint16_t first, uint16_t lastPlusOne) {
  NeedData(Size);
  WriteU16(&FData[row::First], first);
  WriteU16(&FData[row::LastPlusOne], lastPlusOne);
}
uint8_t TRowRecord::Options() const {
  NeedData(Size);
  return FData[row::Options];
}
uint16_t TRowRecord::FormatIndex() const {
  NeedData(Size);
  return ReadU16(&FData[row::XF]) & row::XFMask;
}
void TRowRecord::ClearUnused() {
  NeedData(Size);
  WriteU16(&FData[row::Unused], 0);
}

// Height, XF and column range are not looked at; only the two option bytes decide.
bool TRowRecord::IsPlain() const {
  NeedData(Size);
  return FData[row::Options] == 0x00 && FData[row::Always] == 0x01;
}

// ---- LABELSST

TLabelSSTRecord::TLabelSSTRecord(uint16_t r, uint16_t c, uint16_t xf, TSST& sst, uint32_t e)
    : TRecordOf(rid::LabelSST, CellData(cell::LabelSSTSize, r, c, xf)), FSST(&sst), FEntry(e) {}

TLabelSSTRecord::TLabelSSTRecord(const TLabelSSTRecord& other)
    : TRecordOf(other), FSST(other.FSST), FEntry(other.FEntry) {
  // Both copies will release the entry when destroyed, so the copy needs a reference of its own. A
  // record that was loaded but not yet bound has no table and counts nothing.
  if (FSST) FSST->AddRef(FEntry);
}

TLabelSSTRecord::~TLabelSSTRecord() {
  if (FSST) FSST->Release(FEntry);
}

// A record made from loaded bytes has a null FSST, so its first Bind has nothing to release. The
// bytes in FData keep the loaded index.
void TLabelSSTRecord::Bind(TSST& sst, uint32_t e) {
  if (FSST) FSST->Release(FEntry);
  FSST = &sst;
  FEntry = e;
  sst.AddRef(e);
}

uint32_t TLabelSSTRecord::StoredIndex() const {
  NeedData(cell::LabelSSTSize);
  return ReadU32(&FData[cell::Value]);
}

// The index is asked for only now, because the position of a string in the saved table need not
// equal its entry number. The first six bytes come from FData, so changes to row, column or XF are
// included; an unbound record writes back the index it was loaded with.
void TLabelSSTRecord::Write(TByteSink& sink) const {
  uint8_t data[cell::LabelSSTSize];
  std::copy(FData.begin(), FData.begin() + cell::Value, data);
  WriteU32(data + cell::Value, FSST ? FSST->SavedIndex(FEntry) : StoredIndex());
  sink.WriteRecord(FId, data, sizeof data);
  WriteContinues(sink);
}

// ---- simple cells

std::unique_ptr<TBlankRecord> TBlankRecord::Create(uint16_t r, uint16_t c, uint16_t xf) {
  return std::make_unique<TBlankRecord>(rid::Blank, CellData(cell::BlankSize, r, c, xf));
}

std::unique_ptr<TBoolErrRecord> TBoolErrRecord::Create(uint16_t r, uint16_t c, uint16_t xf, bool value) {
  auto data = CellData(cell::BoolErrSize, r, c, xf);
  data[cell::Value] = value ? 1 : 0;
  data[cell::Value + 1] = 0;  // a boolean, not an error code
  return std::make_unique<TBoolErrRecord>(rid::BoolErr, std::move(data));
}

std::unique_ptr<TNumberRecord> TNumberRecord::Create(uint16_t r, uint16_t c, uint16_t xf, double value) {
  auto data = CellData(cell::NumberSize, r, c, xf);
  platform::WriteF64(&data[cell::Value], value);
  return std::make_unique<TNumberRecord>(rid::Number, std::move(data));
}

double TNumberRecord::Value() const {
  NeedData(cell::NumberSize);
  return platform::ReadF64(&FData[cell::Value]);
}

// ---- RK

namespace {
// An RK keeps the top 30 bits of a double; the 34 bits below must be zero for nothing to be lost.
constexpr uint64_t Low34 = (uint64_t{1} << 34) - 1;
constexpr double RKIntMin = -536870912.0, RKIntMax = 536870911.0;  // -2^29 .. 2^29-1

// The range test also keeps the later cast to int32_t defined. NaN fails the comparisons and gives
// false.
bool FitsInteger(double v) { return v >= RKIntMin && v <= RKIntMax && std::floor(v) == v; }
}  // namespace

std::optional<uint32_t> EncodeRK(double x) {
  // Each candidate is kept only when it reads back as exactly x, so that no value
  // is changed by the shorter record.
  auto exact = [x](uint32_t rk) -> std::optional<uint32_t> {
    const double back = DecodeRK(rk);
    if (back == x || (std::isnan(back) && std::isnan(x))) return rk;
    return std::nullopt;
  };
  // First form: 1.0 is 0x3FF0000000000000, its low 34 bits are zero, and the RK is 0x3FF00000 with
  // both flag bits clear.
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  if ((bits & Low34) == 0)
    if (auto rk = exact(static_cast<uint32_t>(bits >> 32))) return rk;
  // Second form, for integers with too many significant bits for the first: 1234567 becomes
  // 1234567 * 4 + 2 = 4938270. The unsigned multiplication wraps for negative values, and the
  // signed shift in DecodeRK undoes that.
  if (FitsInteger(x))
    if (auto rk = exact(static_cast<uint32_t>(static_cast<int32_t>(x)) * 4u + 2u)) return rk;
  // Third and fourth forms hold x times 100. 1.23 gives 123.0 and RK 0x405EC001; 12345.67 gives
  // 1234567 and RK 4938271. The product may be rounded or reach infinity, which is why the
  // read-back test in exact has the last word.
  const double hundred = static_cast<double>(static_cast<long double>(x) * 100.0L);
  const uint64_t hbits = std::bit_cast<uint64_t>(hundred);
  if ((hbits & Low34) == 0)
    if (auto rk = exact(static_cast<uint32_t>(hbits >> 32) | 1u)) return rk;
  if (FitsInteger(hundred))
    if (auto rk = exact(static_cast<uint32_t>(static_cast<int32_t>(hundred)) * 4u + 3u)) return rk;
  return std::nullopt;
}

// Bit 1 picks the integer reading, where the signed shift keeps the sign: 0xFFFFFFFE is -2 >> 2 =
// -1. Otherwise the flags are masked off and the rest is the upper half of a double. The division
// comes last and applies to both.
double DecodeRK(uint32_t rk) {
  double v;
  if (rk & 2)
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  else
    v = std::bit_cast<double>(static_cast<uint64_t>(rk & ~3u) << 32);
  if (rk & 1) v /= 100.0;
  return v;
}

std::unique_ptr<TRKRecord> TRKRecord::Create(uint16_t r, uint16_t c, uint16_t xf, uint32_t rk) {
  auto data = CellData(cell::RKSize, r, c, xf);
  WriteU32(&data[cell::Value], rk);
  return std::make_unique<TRKRecord>(rid::RK, std::move(data));
}

uint32_t TRKRecord::RK() const {
  NeedData(cell::RKSize);
  return ReadU32(&FData[cell::Value]);
}

// The value is encoded before the record is touched, so a failure leaves the old RK in place.
void TRKRecord::SetValue(double x) {
  const auto rk = EncodeRK(x);
  if (!rk) RaiseXls(msg::InvalidCellValue, {std::to_string(x)});
  NeedData(cell::RKSize);
  WriteU32(&FData[cell::Value], *rk);
}

// ---- FORMULA

TFormulaRecord::TFormulaRecord(const TFormulaRecord& other) : TRecordOf(other) {
  // Trailers are cloned, not shared, since each formula owns its own.
  for (const auto& t : other.FTrailers) FTrailers.push_back(t->CopyTo());
}

std::unique_ptr<TFormulaRecord> TFormulaRecord::Create(uint16_t r, uint16_t c, uint16_t xf,
                                                       const std::vector<uint8_t>& expression) {
  // The zeroed part ends at offset 20, where the expression with its leading token count begins: 2
  // count bytes and 5 token bytes make a 27-byte record.
  auto data = CellData(cell::FormulaTokens, r, c, xf);  // cached result 0, options 0
  data.insert(data.end(), expression.begin(), expression.end());
  return std::make_unique<TFormulaRecord>(rid::Formula, std::move(data));
}

// Cutting back to the fixed part drops the old tokens but keeps position, XF, cached result and
// options. Trailers and SharedFlag stay too, so a caller replacing shared tokens has to deal with
// them itself.
void TFormulaRecord::SetExpression(const std::vector<uint8_t>& expression) {
  NeedData(FixedSize);
  FData.resize(FixedSize);
  FData.insert(FData.end(), expression.begin(), expression.end());
}

uint16_t TFormulaRecord::Options() const {
  NeedData(FixedSize);
  return ReadU16(&FData[OptionsOffset]);
}

void TFormulaRecord::SetOptions(uint16_t options) {
  NeedData(FixedSize);
  WriteU16(&FData[OptionsOffset], options);
}

std::vector<uint8_t> TFormulaRecord::Expression() const {
  NeedData(cell::FormulaTokens);
  return std::vector<uint8_t>(FData.begin() + cell::FormulaTokens, FData.end());
}

// The trailers must follow their formula directly in the stream. TotalSize adds up the same
// records and has to stay in step with this.
void TFormulaRecord::Write(TByteSink& sink) const {
  TBaseRecord::Write(sink);
  for (const auto& t : FTrailers) t->Write(sink);
}

uint64_t TFormulaRecord::TotalSize() const {
  uint64_t total = TBaseRecord::TotalSize();
  for (const auto& t : FTrailers) total += t->TotalSize();
  return total;
}

}  // namespace exporter
