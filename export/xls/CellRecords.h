// Cell, row and note records of a worksheet.
//
// Every one of them starts with the row and the column (16 bit each); cell records
// go on with the format (XF) index:
//   LABELSST 0 row  2 column  4 XF  6 string index (32 bit)        10 bytes
//   NUMBER   0 row  2 column  4 XF  6 IEEE double                  14 bytes
//   RK       0 row  2 column  4 XF  6 RK value (32 bit)             10 bytes
//   BLANK    0 row  2 column  4 XF                                   6 bytes
//   BOOLERR  0 row  2 column  4 XF  6 value  7 1 for an error        8 bytes
//   FORMULA  0 row  2 column  4 XF  6 cached result (8)  14 options  16 reserved (32 bit)
//            20 token count (16 bit)  22 tokens
//   ROW      0 row  2 first column  4 last column + 1  6 height  8 (0 on load)  10 reserved
//            12 options (outline level bits 0-2, 0x10 collapsed, 0x20 hidden, 0x40 height
//            set by hand, 0x80 own format)  13 always 1  14 XF (12 bits) and border flags
// A LABELSST holds one reference on its shared string for as long as it exists; a
// copy takes one more. A FORMULA carries the ARRAY, TABLE, SHRFMLA and STRING records
// that follow it in the stream and writes them back after itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "export/xls/BaseRecords.h"

namespace exporter {

class TSST;

class TBaseRowColRecord : public TRecordOf<TBaseRowColRecord> {
 public:
  using TRecordOf::TRecordOf;
  uint16_t Row() const;
  uint16_t Column() const;
  void SetRow(uint16_t row);
  void SetColumn(uint16_t column);
};

class TCellRecord : public TRecordOf<TCellRecord, TBaseRowColRecord> {
 public:
  using TRecordOf::TRecordOf;
  uint16_t FormatIndex() const;
  void SetFormatIndex(uint16_t xf);
};

class TNoteRecord : public TRecordOf<TNoteRecord, TBaseRowColRecord> {
 public:
  using TRecordOf::TRecordOf;
};

class TRowRecord : public TRecordOf<TRowRecord, TBaseRowColRecord> {
 public:
  using TRecordOf::TRecordOf;
  static constexpr uint8_t OwnFormat = 0x80;
  static constexpr size_t Size = 16;
  static std::unique_ptr<TRowRecord> Create(uint16_t row);
  uint16_t FirstColumn() const;
  uint16_t LastColumnPlusOne() const;
  void SetColumns(uint16_t first, uint16_t lastPlusOne);
  uint8_t Options() const;
  uint16_t FormatIndex() const;
  // Nothing of its own: default option bytes 0x00 and 0x01.
  bool IsPlain() const;
  // The field readers use for their own bookkeeping, zero as we load.
  void ClearUnused();
  uint8_t OutlineLevel() const { return Options() & 0x07; }
};

class TLabelSSTRecord : public TRecordOf<TLabelSSTRecord, TCellRecord> {
 public:
  TLabelSSTRecord(uint16_t id, std::vector<uint8_t> data) : TRecordOf(id, std::move(data)) {}
  TLabelSSTRecord(uint16_t row, uint16_t column, uint16_t xf, TSST& sst, uint32_t entry);
  TLabelSSTRecord(const TLabelSSTRecord& other);
  ~TLabelSSTRecord() override;
  // Takes the reference on the entry the loaded index names.
  void Bind(TSST& sst, uint32_t entry);
  uint32_t StoredIndex() const;
  TSST* SST() const { return FSST; }
  uint32_t Entry() const { return FEntry; }
  void Write(TByteSink& sink) const override;

 private:
  TSST* FSST = nullptr;
  uint32_t FEntry = 0;
};

class TLabelRecord : public TRecordOf<TLabelRecord, TCellRecord> {
 public:
  using TRecordOf::TRecordOf;
};

class TBlankRecord : public TRecordOf<TBlankRecord, TCellRecord> {
 public:
  using TRecordOf::TRecordOf;
  static std::unique_ptr<TBlankRecord> Create(uint16_t row, uint16_t column, uint16_t xf);
};

class TBoolErrRecord : public TRecordOf<TBoolErrRecord, TCellRecord> {
 public:
  using TRecordOf::TRecordOf;
  static std::unique_ptr<TBoolErrRecord> Create(uint16_t row, uint16_t column, uint16_t xf, bool value);
};

class TNumberRecord : public TRecordOf<TNumberRecord, TCellRecord> {
 public:
  using TRecordOf::TRecordOf;
  static std::unique_ptr<TNumberRecord> Create(uint16_t row, uint16_t column, uint16_t xf, double value);
  double Value() const;
};

// The RK form of a number: 30 significant bits with two flag bits (bit 0: divided by
// 100, bit 1: an integer). EncodeRK gives the first of the four encodings that
// holds x exactly, or nothing.
std::optional<uint32_t> EncodeRK(double x);
double DecodeRK(uint32_t rk);

class TRKRecord : public TRecordOf<TRKRecord, TCellRecord> {
 public:
  using TRecordOf::TRecordOf;
  static std::unique_ptr<TRKRecord> Create(uint16_t row, uint16_t column, uint16_t xf, uint32_t rk);
  uint32_t RK() const;
  double Value() const { return DecodeRK(RK()); }
  // Fails with "Invalid cell value" when x has no RK form.
  void SetValue(double x);
};

class TFormulaRecord : public TRecordOf<TFormulaRecord, TCellRecord> {
 public:
  using TRecordOf::TRecordOf;
  TFormulaRecord(const TFormulaRecord& other);
  static constexpr size_t FixedSize = 20;
  static constexpr size_t OptionsOffset = 14;
  static constexpr uint16_t SharedFlag = 0x0008;  // the tokens come from a SHRFMLA
  // expression: the 16-bit token count followed by the tokens.
  static std::unique_ptr<TFormulaRecord> Create(uint16_t row, uint16_t column, uint16_t xf,
                                                const std::vector<uint8_t>& expression);
  std::vector<uint8_t> Expression() const;
  void SetExpression(const std::vector<uint8_t>& expression);
  uint16_t Options() const;
  void SetOptions(uint16_t options);
  void AddTrailer(std::unique_ptr<TBaseRecord> record) { FTrailers.push_back(std::move(record)); }
  size_t TrailerCount() const { return FTrailers.size(); }
  const TBaseRecord& TrailerAt(size_t i) const { return *FTrailers[i]; }
  void RemoveTrailer(size_t i) { FTrailers.erase(FTrailers.begin() + static_cast<std::ptrdiff_t>(i)); }
  void Write(TByteSink& sink) const override;
  uint64_t TotalSize() const override;

 private:
  std::vector<std::unique_ptr<TBaseRecord>> FTrailers;  // ARRAY/TABLE/SHRFMLA, STRING
};

}  // namespace exporter
