// Stream forms of field, index and constraint definitions and of the whole
// metadata stream: exact bytes worked out by hand from the layouts, round trips of
// the Contacts table, and damaged or cut streams failing with the number of the
// item that broke.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MetadataTestSupport.h"

namespace engine::test {
namespace {

// Bytes written as hex pairs (spaces ignored) and 'quoted text'.
std::vector<uint8_t> Hex(std::string_view text) {
  // Walks the text once: a space is skipped, a quote copies the characters up to the closing
  // quote, and otherwise two hex digits become one byte, so "02 'id'" gives 02 69 64. Quotes have
  // to be closed and digits have to come in unbroken pairs, since the index moves on by two
  // without looking.
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text[i] == '\'') {
      const size_t end = text.find('\'', i + 1);
      for (size_t j = i + 1; j < end; ++j) bytes.push_back(static_cast<uint8_t>(text[j]));
      i = end + 1;
    } else {
      bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
      i += 2;
    }
  }
  return bytes;
}

// Increment 1, initial 0, minimum 0, maximum 0x7FFFFFFFFFFFFFFF, not cycled.
constexpr std::string_view DefaultCounters = "0100000000000000 0000000000000000 0000000000000000 FFFFFFFFFFFFFF7F 00";

template <typename T>
std::vector<uint8_t> Written(const T& definition) {
  // Takes a single definition or a whole list, as long as the type has WriteToStream. A failing
  // write passes its exception on, which the test of overlong names relies on.
  TTesMetaStreamWriter writer;
  definition.WriteToStream(writer);
  return writer.TakeBytes();
}

// The layout behind the expected bytes: length byte and name, object id, base type, advanced type,
// declared size, four counters with the cycled flag, then the default value, with numbers
// little-endian. A memo puts its compression algorithm, mode and block size between the declared
// size and the counters.
TEST(FieldDefStream, ExactBytesOfEachFieldKind) {
  TTesFieldDef id("id", atAutoInc);
  id.SetObjectID(7);
  TTesFieldDef name("name", atString, 10);
  name.SetObjectID(2);
  TTesVariant abc;
  abc.SetAsString("abc");
  name.SetDefaultValue(abc);
  TTesFieldDef notes("notes", atMemo);
  notes.SetObjectID(3);
  notes.SetBlobCompression(caZlib, 6, 4096);
  // Four different numbers, so that two counters written or read in the wrong order show up.
  notes.SetAutoInc(2, 3, 4, 5, true);

  // The closing 00 01 is an absent default: type byte 0 and the null flag set, with no length or
  // data after it.
  EXPECT_EQ(Written(id), Hex("02 'id' 07000000 07 0C 00000000" + std::string(DefaultCounters) + " 00 01"));
  // A default that is present has its type, null flag 00 and a byte count that includes the
  // terminating zero, so "abc" is stored as 4 bytes.
  EXPECT_EQ(Written(name),
            Hex("04 'name' 02000000 03 02 0A000000" + std::string(DefaultCounters) + " 03 00 04000000 'abc' 00"));
  EXPECT_EQ(Written(notes), Hex("05 'notes' 03000000 13 21 00000000 01 06 00100000"
                                " 0200000000000000 0300000000000000 0400000000000000 0500000000000000 01 00 01"));

  // And back: every stored attribute, the derived sizes recomputed.
  const auto bytes = Written(notes);
  TTesMetaStreamReader reader(bytes.data(), bytes.size());
  TTesFieldDef read;
  read.ReadFromStream(reader);
  // The reader has to use up exactly what the writer produced; stopping short would put the next
  // item of a longer stream out of step.
  EXPECT_EQ(reader.Remaining(), 0u);
  EXPECT_EQ(read.Name(), "notes");
  EXPECT_EQ(read.ObjectID(), 3);
  EXPECT_EQ(read.BaseType(), btMemo);
  EXPECT_EQ(read.AdvancedType(), atMemo);
  EXPECT_EQ(read.DiskSize(), 6);
  EXPECT_EQ(read.MemorySize(), 10);
  EXPECT_EQ(read.BlobCompressionAlgorithm(), caZlib);
  EXPECT_EQ(read.BlobCompressionMode(), 6);
  EXPECT_EQ(read.BlobBlockSize(), 4096);
  EXPECT_EQ(read.Increment(), 2);
  EXPECT_EQ(read.InitialValue(), 3);
  EXPECT_EQ(read.MinValue(), 4);
  EXPECT_EQ(read.MaxValue(), 5);
  EXPECT_TRUE(read.Cycled());
  EXPECT_TRUE(read.DefaultValue().IsNull());

  const auto nameBytes = Written(name);
  TTesMetaStreamReader nameReader(nameBytes.data(), nameBytes.size());
  // Reads into the object that still holds the memo, so what the memo left there, such as its
  // block size, has to be replaced even where the stream carries no value for it.
  read.ReadFromStream(nameReader);
  EXPECT_EQ(read.DefaultValue().AsString(), "abc");
  EXPECT_EQ(read.DefaultValue().DataType(), btString);
  // The declared 10 characters plus the terminating zero.
  EXPECT_EQ(read.DiskSize(), 11);
  EXPECT_EQ(read.BlobBlockSize(), DefaultBlobBlockSize);  // not stored for non-BLOB fields
}

TEST(IndexDefStream, ExactBytesAndTemporaryIndexesLeftOut) {
  TTesIndexDefs indexes;
  TTesIndexDef& ix = indexes.AddNew("ix");
  ix.SetObjectID(9);
  ix.SetUnique(true);
  ix.SetRootPage(42);
  ix.AddColumn("name", true, true, 23);
  // Stands between the two stored indexes, so leaving it out also has to lower the written count
  // to 2 and move pk to position 1.
  TTesIndexDef& temporary = indexes.AddNew("tmp");
  temporary.SetTemporary(true);
  temporary.AddColumn("name");
  TTesIndexDef& pk = indexes.AddNew("pk");
  pk.SetPrimary(true);
  pk.AddColumn("a");
  pk.AddColumn("b");

  // After the object id come three flag bytes, the second for unique and the third for primary,
  // then the column count and the root page. Root page 42 is 2A000000 and the limit 23 is
  // 17000000. The object id and root page of pk were not set and are stored as -1; its columns
  // take the default limit of 20, 14000000.
  EXPECT_EQ(Written(indexes), Hex("02000000"
                                  " 02 'ix' 09000000 00 01 00 01000000 2A000000 04 'name' 01 01 17000000"
                                  " 02 'pk' FFFFFFFF 00 00 01 02000000 FFFFFFFF 01 'a' 00 00 14000000"
                                  " 01 'b' 00 00 14000000"));

  const auto bytes = Written(indexes);
  TTesMetaStreamReader reader(bytes.data(), bytes.size());
  TTesIndexDefs read;
  read.ReadFromStream(reader);
  ASSERT_EQ(read.Count(), 2);
  EXPECT_EQ(read[0].Name(), "ix");
  EXPECT_TRUE(read[0].Unique());
  EXPECT_FALSE(read[0].Primary());
  EXPECT_EQ(read[0].RootPage(), 42);
  ASSERT_EQ(read[0].Columns().size(), 1u);
  EXPECT_EQ(read[0].Columns()[0].FieldName, "name");
  EXPECT_TRUE(read[0].Columns()[0].Descending);
  EXPECT_TRUE(read[0].Columns()[0].CaseInsensitive);
  EXPECT_EQ(read[0].Columns()[0].LengthLimit, 23);
  EXPECT_TRUE(read[1].Primary());
  EXPECT_EQ(read[1].Columns()[1].FieldName, "b");
  EXPECT_EQ(read[1].Columns()[1].LengthLimit, DefaultIndexLengthLimit);
}

// A constraint is a type byte (03 not null, 04 check, 00 primary, 02 unique), its name, its object
// id, the object ids of first name, table and subject, and then those three names. A check adds
// its two bounds, while primary and unique add a column list that may be empty.
TEST(ConstraintDefStream, ExactBytesOfTheFourKinds) {
  TTesConstraintDefs constraints;
  auto& notNull = constraints.AddNew<TTesConstraintDefNotNull>();
  notNull.SetName("nn");
  notNull.SetObjectID(11);
  notNull.TableName() = {"t", 5};
  notNull.Subject() = {"name", 2};
  auto& check = constraints.AddNew<TTesConstraintDefCheck>();
  check.SetName("ck");
  check.SetObjectID(12);
  check.FirstName() = {"x", 1};
  check.TableName() = {"t", 5};
  check.Subject() = {"age", 4};
  TTesVariant eighteen;
  eighteen.SetAsInteger(18);
  TTesVariant none;
  // A null that still has a type. It is written as 07 01, type and null flag with nothing after
  // them, and comes back as a null MaxValue.
  none.SetNull(btInteger);
  check.SetRange(eighteen, none);
  auto& pk = constraints.AddNew<TTesConstraintDefPrimary>();
  pk.SetName("C_PK$id");
  pk.SetObjectID(13);
  pk.TableName() = {"t", 5};
  pk.Subject() = {"idxprimary", 100};
  pk.Columns().push_back({7, "id"});
  auto& unique = constraints.AddNew<TTesConstraintDefUnique>();
  unique.SetName("u");
  unique.Subject() = {"ix", 9};

  // Names have two counted forms. Not null and check use one byte that also counts the inner
  // length byte, so "name" starts with 05 04 and an empty name is 01 00. Primary and unique use
  // four bytes for the same count: "idxprimary" starts with 0B000000 0A, 11 for ten characters and
  // their length byte.
  EXPECT_EQ(Written(constraints),
            Hex("04000000"
                " 03 02 'nn' 0B000000 FFFFFFFF 05000000 02000000 01 00 02 01 't' 05 04 'name'"
                " 04 02 'ck' 0C000000 01000000 05000000 04000000 02 01 'x' 02 01 't' 04 03 'age'"
                "   07 00 04000000 12000000 07 01"
                " 00 07 'C_PK$id' 0D000000 FFFFFFFF 05000000 64000000 01000000 00 02000000 01 't'"
                "   0B000000 0A 'idxprimary' 01000000 07000000 03000000 02 'id'"
                " 02 01 'u' FFFFFFFF FFFFFFFF FFFFFFFF 09000000 01000000 00 01000000 00 03000000 02 'ix'"
                "   00000000"));

  const auto bytes = Written(constraints);
  TTesMetaStreamReader reader(bytes.data(), bytes.size());
  TTesConstraintDefs read;
  read.ReadFromStream(reader);
  ASSERT_EQ(read.Count(), 4);
  EXPECT_EQ(read[0].ConstraintType(), ctNotNull);
  EXPECT_EQ(read[0].Subject().Name, "name");
  EXPECT_EQ(read[0].Subject().ObjectID, 2);
  // The cast to a reference throws if the reader built another class for this type byte, so it
  // checks the type as well.
  const auto& readCheck = dynamic_cast<const TTesConstraintDefCheck&>(read[1]);
  EXPECT_EQ(readCheck.FirstName().Name, "x");
  EXPECT_EQ(readCheck.FirstName().ObjectID, 1);
  EXPECT_EQ(readCheck.MinValue().AsInteger(), 18);
  EXPECT_TRUE(readCheck.MaxValue().IsNull());
  const auto& readPk = dynamic_cast<const TTesConstraintDefPrimary&>(read[2]);
  EXPECT_EQ(readPk.Name(), "C_PK$id");
  EXPECT_EQ(readPk.Subject().ObjectID, 100);
  ASSERT_EQ(readPk.Columns().size(), 1u);
  EXPECT_EQ(readPk.Columns()[0].FieldID, 7);
  EXPECT_EQ(readPk.Columns()[0].FieldName, "id");
  EXPECT_EQ(read[3].ConstraintType(), ctUnique);
  // Covers what the checks above leave out, such as ids left at -1 and empty names.
  EXPECT_EQ(Written(read), bytes);
}

TEST(MetadataStream, ContactsTableRoundTripsWholeAndCompressed) {
  TTesTableMetadata contacts("contacts", 1);
  // BuildContacts passes an empty constraint list, yet one constraint is expected further down:
  // the table metadata itself supplies C_PK$id for the primary index.
  BuildContacts(contacts);
  contacts.SetRecordPageIndexRoot(12);
  contacts.SetBlobPageIndexRoot(-1);
  contacts.IndexDefs()[0].SetRootPage(13);

  EXPECT_EQ(contacts.FieldDefs().DiskRecordSize(), 1617);
  EXPECT_EQ(contacts.FieldDefs().MemoryRecordSize(), 1617);
  // A record opens with a null bitmap of one bit per field, 2 bytes for 13 fields, so the first
  // field starts at 2. It is a 4-byte integer, which puts the second at 6.
  EXPECT_EQ(contacts.FieldDefs()[0].DiskOffset(), 2);
  EXPECT_EQ(contacts.FieldDefs()[1].DiskOffset(), 6);
  EXPECT_EQ(contacts.FieldDefs()[12].DiskOffset(), 1617 - 51);

  const auto stream = contacts.WriteMetadata();
  const auto stored = TTesTableMetadata::CompressMetadata(stream);
  EXPECT_EQ(stored[0], 0x78);
  EXPECT_EQ(stored[1], 0x01);  // zlib at level 1
  EXPECT_LT(stored.size(), stream.size());
  const auto unpacked = TTesTableMetadata::DecompressMetadata(stored.data(), stored.size(), stream.size());
  ASSERT_EQ(unpacked, stream);

  TTesTableMetadata read("contacts", 1);
  read.ReadMetadata(unpacked.data(), unpacked.size());
  ASSERT_EQ(read.FieldDefs().Count(), 13);
  ASSERT_EQ(read.IndexDefs().Count(), 5);
  ASSERT_EQ(read.ConstraintDefs().Count(), 1);
  for (int i = 0; i < 13; ++i) {
    const TTesFieldDef& a = contacts.FieldDefs()[i];
    const TTesFieldDef& b = read.FieldDefs()[i];
    SCOPED_TRACE(a.Name());
    EXPECT_EQ(b.Name(), a.Name());
    EXPECT_EQ(b.ObjectID(), a.ObjectID());
    EXPECT_EQ(b.AdvancedType(), a.AdvancedType());
    EXPECT_EQ(b.DeclaredSize(), a.DeclaredSize());
    // Offsets and field numbers are not in the stream, so these lines compare what reading worked
    // out again from the order and sizes of the fields.
    EXPECT_EQ(b.DiskOffset(), a.DiskOffset());
    EXPECT_EQ(b.MemoryOffset(), a.MemoryOffset());
    EXPECT_EQ(b.FieldNo(), i);
  }
  EXPECT_TRUE(read.IndexDefs()[0].Primary());
  EXPECT_EQ(read.IndexDefs()[0].RootPage(), 13);
  for (int i = 1; i < 5; ++i) {
    EXPECT_FALSE(read.IndexDefs()[i].Unique());
    EXPECT_TRUE(read.IndexDefs()[i].Columns()[0].CaseInsensitive);
  }
  EXPECT_EQ(read.IndexDefs()[4].Name(), "idxplace");
  const auto& pk = dynamic_cast<const TTesConstraintDefPrimary&>(read.ConstraintDefs()[0]);
  EXPECT_EQ(pk.Name(), "C_PK$id");
  EXPECT_EQ(pk.Subject().Name, "idxprimary");
  EXPECT_EQ(pk.TableName().Name, "contacts");
  EXPECT_EQ(pk.Columns()[0].FieldID, 1);
  EXPECT_EQ(read.RecordPageIndexRoot(), 12);
  EXPECT_EQ(read.BlobPageIndexRoot(), -1);
  EXPECT_EQ(read.WriteMetadata(), stream);
  // The two roots close the stream.
  EXPECT_EQ(std::vector<uint8_t>(stream.end() - 8, stream.end()), Hex("0C000000 FFFFFFFF"));
}

// The offsets where each part of the Contacts stream begins.
struct TParts {
  // Counted in bytes from the start of the stream; the fields start at 0 and need no entry.
  size_t Indexes;
  size_t Constraints;
  size_t Roots;
};

// Writes the three lists one after another and notes the length reached before each following
// part. The order has to stay in step with WriteMetadata, or the cuts taken from these offsets
// land in the wrong item.
TParts PartsOf(const TTesTableMetadata& table) {
  TTesMetaStreamWriter writer;
  table.FieldDefs().WriteToStream(writer);
  TParts parts{};
  parts.Indexes = writer.Bytes().size();
  table.IndexDefs().WriteToStream(writer);
  parts.Constraints = writer.Bytes().size();
  table.ConstraintDefs().WriteToStream(writer);
  parts.Roots = writer.Bytes().size();
  return parts;
}

TEST(MetadataStream, EveryCutFailsCleanlyAndChangesNothing) {
  TTesTableMetadata contacts("contacts", 1);
  BuildContacts(contacts);
  const auto stream = contacts.WriteMetadata();
  const TParts parts = PartsOf(contacts);

  // One integer field marks the target: taking over the field list of the Contacts stream would
  // change the count from 1.
  TTesTableMetadata target("other");
  target.SetFieldDefs([] {
    TTesFieldDefs fields;
    fields.AddNew("only", atInteger);
    return fields;
  }());
  // Stops short of the full length, since the whole stream is valid. The roots end it, so even one
  // missing byte has to fail.
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    const TRaised raised = Raised([&] { target.ReadMetadata(stream.data(), cut); });
    ASSERT_NE(raised.Number, 0) << "cut " << cut;
    ASSERT_EQ(target.FieldDefs().Count(), 1) << "cut " << cut;
  }
  struct TCase {
    size_t Cut;
    int32_t Number;
  };
  // The first field is "id", which fixes the early offsets: list count at 0, name length at 4,
  // name at 5, object id at 7, the two types at 11 and 12, declared size at 13, counters from 17,
  // cycled flag at 49, and the default's type and null flag at 50 and 51. A cut at such an offset
  // leaves that item without bytes, so its number is the one raised.
  const TCase cases[] = {
      {0, 10158},
      {4, 10159},
      {5, 10160},
      {7, 10161},
      {11, 10162},
      {12, 10163},
      {13, 10164},
      {17, 10168},
      {49, 10172},
      {50, 10173},
      {51, 10174},
      {parts.Indexes, 10219},
      {parts.Indexes + 4, 10220},
      {parts.Indexes + 5, 10221},
      {parts.Constraints, 10343},
      {parts.Constraints + 4, 10344},
      {parts.Constraints + 5, 10345},
      {parts.Roots, 30407},
      {parts.Roots + 4, 30408},
      {stream.size() - 1, 30408},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Raised([&] { target.ReadMetadata(stream.data(), c.Cut); }).Number, c.Number) << "cut " << c.Cut;
  }
  // Two of the count's four bytes are present. The position in the message is where the read
  // began, not where the bytes ran out.
  EXPECT_EQ(Raised([&] { target.ReadMetadata(stream.data(), 2); }).Message,
            "Cannot read from stream. Position = 0, Stream size = 2, Block size = 4, Bytes Read = 2"
            " - Native error: 10158");
}

TEST(MetadataStream, DamagedItemsFailWithTheirNumbers) {
  // A sound field up to its cycled flag, left open so that a case can add a default of its own; 00
  // 01 adds the null one.
  const std::string field = "02 'id' 07000000 07 0C 00000000" + std::string(DefaultCounters);
  const std::string noIndexesNoConstraints = " 00000000 00000000 FFFFFFFF FFFFFFFF";
  struct TCase {
    const char* What;
    std::string Bytes;
    int32_t Number;
  };
  // Number 0 means the stream has to be accepted. Base type 08 fails because 0C, an auto-increment
  // field, goes with 07. Two indexes without names clash like two equal field names, while
  // constraints without names may repeat. The short name 02 05 claims 5 characters where the outer
  // count leaves room for 1, and a wide count of 0 lacks even the inner length byte.
  const TCase cases[] = {
      {"sound", "01000000 " + field + " 00 01" + noIndexesNoConstraints, 0},
      {"base type 0", "01000000 02 'id' 07000000 00 0C 00000000", 30007},
      {"base type not the advanced type's", "01000000 02 'id' 07000000 08 0C 00000000", 30007},
      {"negative declared size", "01000000 02 'id' 07000000 03 02 FFFFFFFF", 30007},
      {"same name twice", "02000000 " + field + " 00 01 " + field + " 00 01" + noIndexesNoConstraints, 10424},
      {"two unnamed indexes",
       "00000000 02000000 00 FFFFFFFF 00 00 00 00000000 FFFFFFFF"
       " 00 FFFFFFFF 00 00 00 00000000 FFFFFFFF",
       10424},
      {"two unnamed constraints",
       "00000000 00000000 02000000"
       " 03 00 FFFFFFFF 00000000 00000000 00000000 01 00 01 00 01 00"
       " 03 00 FFFFFFFF 00000000 00000000 00000000 01 00 01 00 01 00"
       " FFFFFFFF FFFFFFFF",
       0},
      {"default of unknown type", "01000000 " + field + " 19 00 04000000 01000000", 30466},
      {"integer default of 3 bytes", "01000000 " + field + " 07 00 03000000 010000", 10176},
      {"default longer than the stream", "01000000 " + field + " 03 00 FFFFFFFF 'ab'", 10176},
      {"unknown constraint type", "00000000 00000000 01000000 07", 30316},
      {"foreign key in a stream", "00000000 00000000 01000000 01", 30316},
      {"short name length byte off by one",
       "00000000 00000000 01000000 03 01 'n' FFFFFFFF 00000000 00000000 00000000 02 05 'x'", 10352},
      {"wide name of no bytes", "00000000 00000000 01000000 00 01 'n' FFFFFFFF 00000000 00000000 00000000 00000000",
       10354},
      {"check bound of a huge type",
       "00000000 00000000 01000000 04 01 'n' FFFFFFFF 00000000 00000000 00000000"
       " 01 00 01 00 01 00 FF 01",
       30466},
      {"column count beyond the stream", "00000000 01000000 02 'ix' 09000000 00 00 00 FFFFFFFF FFFFFFFF", 10228},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const auto bytes = Hex(c.Bytes);
    TTesTableMetadata table("t");
    EXPECT_EQ(Raised([&] { table.ReadMetadata(bytes.data(), bytes.size()); }).Number, c.Number);
  }
}

TEST(MetadataStream, DamagedCompressedFileFailsAsTableCorruption) {
  TTesTableMetadata contacts("contacts");
  BuildContacts(contacts);
  const auto stream = contacts.WriteMetadata();
  auto stored = TTesTableMetadata::CompressMetadata(stream);
  // One copy loses its second half, the other keeps its length and gets one changed byte. XOR with
  // a value other than zero is sure to change it, and both kinds of damage must end in the same
  // message.
  const std::vector<uint8_t> cut(stored.begin(), stored.begin() + static_cast<long>(stored.size() / 2));
  stored[stored.size() / 2] ^= 0x33;
  for (const auto& bad : {cut, stored}) {
    const TRaised raised =
        Raised([&] { TTesTableMetadata::DecompressMetadata(bad.data(), bad.size(), stream.size()); });
    EXPECT_EQ(raised.Message, "Table file decompression error. Possible table corruption - Native error: 20189");
  }
  // A sound stream of another length than the file says is no better.
  const auto sound = TTesTableMetadata::CompressMetadata(stream);
  EXPECT_EQ(
      Raised([&] { TTesTableMetadata::DecompressMetadata(sound.data(), sound.size(), stream.size() + 1); }).Number,
      20189);
  EXPECT_EQ(Raised([] { TTesTableMetadata::CompressMetadata({}); }).Number, 20187);
}

TEST(MetadataStream, NamesTooLongForTheirLengthByteAreNotCut) {
  // One more than a length byte can hold: 256 cut to a byte would be 0, and a reader would take
  // the characters of the name for the items after it.
  const std::string longName(256, 'n');
  TTesFieldDefs fields;
  fields.AddNew(longName, atInteger);
  TTesMetaStreamWriter writer;
  EXPECT_EQ(Raised([&] { fields.WriteToStream(writer); }).Number, 10177);

  TTesIndexDef index("ix");
  index.AddColumn(longName);
  EXPECT_EQ(Raised([&] { Written(index); }).Number, 10234);

  // The one-byte counted form of a not-null constraint holds 254 characters.
  TTesConstraintDefNotNull notNull;
  notNull.SetName("nn");
  // 254 characters and the inner length byte make 255, the largest outer count. With 255
  // characters the count would be 256, and the write has to fail.
  notNull.Subject() = {std::string(254, 's'), 1};
  EXPECT_EQ(Raised([&] { Written(notNull); }).Number, 0);
  notNull.Subject() = {std::string(255, 's'), 1};
  EXPECT_EQ(Raised([&] { Written(notNull); }).Number, 10360);
}

// Binary mode keeps line-end bytes as they are. A file that cannot be opened fails the test by
// name and gives an empty vector, so the cause is reported before the read that follows fails too.
std::vector<uint8_t> CorpusFile(const std::string& name) {
  std::ifstream file(std::string(ZINDO_SOURCE_DIR) + "/fuzz/corpus/MetadataStream/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(MetadataStream, FuzzSeedsReadAndWriteBackByteForByte) {
  for (const char* name : {"fields_indexes_constraints", "memo_check", "empty_table"}) {
    SCOPED_TRACE(name);
    const auto bytes = CorpusFile(name);
    TTesTableMetadata table("t");
    table.ReadMetadata(bytes.data(), bytes.size());
    // Holds as long as the seeds are in the exact form the writer produces, so a change to the
    // stream layout needs new seeds.
    EXPECT_EQ(table.WriteMetadata(), bytes);
  }
  // The compressed seeds: an algorithm byte, then a stored file.
  for (const char* name : {"zlib_file", "bzip_file"}) {
    SCOPED_TRACE(name);
    const auto bytes = CorpusFile(name);
    std::vector<uint8_t> stream;
    ASSERT_TRUE(DecompressBuffer(bytes[0], bytes.data() + 1, bytes.size() - 1, 0, stream));
    TTesTableMetadata table("t");
    table.ReadMetadata(stream.data(), stream.size());
    EXPECT_EQ(table.WriteMetadata(), stream);
  }
  // A stream can round-trip and still hold next to nothing, so the counts pin down what this seed
  // contains.
  const auto seed = CorpusFile("fields_indexes_constraints");
  TTesTableMetadata table("t");
  table.ReadMetadata(seed.data(), seed.size());
  EXPECT_EQ(table.FieldDefs().Count(), 2);
  EXPECT_EQ(table.IndexDefs().Count(), 1);
  EXPECT_EQ(table.ConstraintDefs().Count(), 2);
  EXPECT_EQ(table.RecordPageIndexRoot(), 12);
}

}  // namespace
}  // namespace engine::test
