// Field and index definitions, parameters, and the field type table.
#include <gtest/gtest.h>

#include "framework/DatabaseError.h"
#include "framework/FieldDefs.h"
#include "framework/FieldType.h"
#include "framework/IndexDefs.h"
#include "framework/Names.h"
#include "framework/Params.h"

namespace zindo_test {
namespace {

using namespace framework;

TEST(FieldDefs, AddFindNumberAndRefuseDuplicates) {
  TFieldDefs defs;
  defs.Add("id", ftAutoInc);
  defs.Add("companyorname", ftString, 50, true);
  // The given size of 5 is ignored for this type.
  defs.Add("guid", ftGuid, 5);
  EXPECT_EQ(defs.Count(), 3);
  EXPECT_EQ(defs.Find("CompanyOrName").Size(), 50);
  EXPECT_TRUE(defs.Find("companyorname").Required());
  EXPECT_EQ(defs.Find("guid").Size(), 38);  // a GUID is always 38 characters
  // Changing the type applies the same size rule as adding, so the size becomes 38 here too.
  defs.Find("id").SetDataType(ftGuid);
  EXPECT_EQ(defs.Find("id").Size(), 38);
  defs.Find("id").SetDataType(ftAutoInc);
  EXPECT_EQ(defs.IndexOf("GUID"), 2);
  // FindDef answers an unknown name with null, while Find raises. Callers choose by whether
  // absence is an error.
  EXPECT_EQ(defs.FindDef("none"), nullptr);
  try {
    defs.Add("ID", ftInteger);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Duplicate name 'ID' in TFieldDefs");
  }
  try {
    defs.Find("none");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'none' not found");
  }
  EXPECT_THROW(defs.Items(3), EDatabaseError);
  // Field numbers follow position: removing "id" moves "companyorname" from 2 to 1 and "guid" from
  // 3 to 2.
  defs.Delete(0);
  EXPECT_EQ(defs[0].Name(), "companyorname");
  EXPECT_EQ(defs[0].FieldNo(), 1);
  EXPECT_EQ(defs[1].FieldNo(), 2);
  TFieldDefs copy;
  copy.Assign(defs);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[1].DataType(), ftGuid);
}

TEST(IndexDefs, OptionsLookupsAndFieldMatching) {
  TIndexDefs defs;
  defs.Add("idxprimary", "id", ixPrimary | ixUnique);
  defs.Add("idxcompanyorname", "companyorname", ixCaseInsensitive);
  // The reference from Add is compared by address below, so the lookups must return the stored
  // definition and not a copy.
  TIndexDef& both = defs.Add("idxplacestreet", "place;street", 0);
  // Naming fields here limits case blindness to them, so "place" stays case-sensitive in the same
  // index.
  both.SetCaseInsFields("street");
  both.SetDescFields("place");
  EXPECT_EQ(ixPrimary, 1u);
  EXPECT_EQ(ixUnique, 2u);
  EXPECT_EQ(defs.PrimaryIndex(), &defs[0]);
  EXPECT_TRUE(defs.Find("IDXPRIMARY").HasOption(ixUnique));
  // With ixCaseInsensitive and no separate field list, the option covers the fields of the index.
  EXPECT_TRUE(defs[1].IsCaseInsensitive("COMPANYORNAME"));
  EXPECT_FALSE(both.IsCaseInsensitive("place"));
  EXPECT_TRUE(both.IsCaseInsensitive("street"));
  EXPECT_TRUE(both.IsDescending("place"));
  EXPECT_FALSE(both.IsDescending("street"));
  EXPECT_FALSE(both.IsCaseInsensitive("zipcode"));
  // This lookup accepts an index whose leading fields match, so "place" finds "place;street".
  // "street" alone fails below because it is not the leading field.
  EXPECT_EQ(&defs.FindIndexForFields("place"), &both);
  EXPECT_EQ(&defs.FindIndexForFields(" place ; street "), &both);
  // This lookup is stricter: the whole field list and the case setting must both match, otherwise
  // it returns null.
  EXPECT_EQ(defs.GetIndexForFields("companyorname", true), &defs[1]);
  EXPECT_EQ(defs.GetIndexForFields("companyorname", false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("place", false), nullptr);  // only a prefix
  try {
    defs.FindIndexForFields("street");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "No index for fields 'street'");
  }
  try {
    defs.Find("nope");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Index 'nope' not found");
  }
  EXPECT_THROW(defs.Add("IdxPrimary", "x"), EDatabaseError);
}

TEST(Names, CaseBlindNamesAndFieldLists) {
  EXPECT_TRUE(SameName("E-Mail", "e-mail"));
  EXPECT_FALSE(SameName("email", "e-mail"));
  EXPECT_FALSE(SameName("a", "ab"));
  // Blanks around names are trimmed and empty entries dropped, so the doubled semicolon yields no
  // name.
  EXPECT_EQ(SplitFieldNames(" a; b ;;c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(SameFieldList("A;B", "a; b"));
  // Order counts, as it does in an index.
  EXPECT_FALSE(SameFieldList("a;b", "b;a"));
  EXPECT_TRUE(FieldListStartsWith("a;b;c", "A;B"));
  EXPECT_FALSE(FieldListStartsWith("a", "a;b"));
  // An empty list is not treated as a prefix, although strictly every list starts with nothing.
  EXPECT_FALSE(FieldListStartsWith("a", ""));
}

TEST(Params, ValuesTypesAndConversions) {
  TParams params;
  // A parameter of unknown type takes its type from the first value set. One created with a type,
  // like "n" below, keeps it.
  TParam& name = params.CreateParam(ftUnknown, "name");
  EXPECT_TRUE(name.IsNull());
  EXPECT_FALSE(name.Bound());
  name.SetAsString("Jansen");
  EXPECT_EQ(name.DataType(), ftString);  // fixed by the first value
  EXPECT_TRUE(name.Bound());
  EXPECT_EQ(params.ParamByName("NAME").AsString(), "Jansen");
  // The value is there but does not read as a number, so the conversion raises instead of giving
  // 0.
  EXPECT_THROW((void)name.AsInteger(), EDatabaseError);

  TParam& n = params.CreateParam(ftInteger, "n");
  n.SetAsString("12");
  EXPECT_EQ(n.DataType(), ftInteger);  // a given type stays
  EXPECT_EQ(n.AsInteger(), 12);
  // The value is stored as given and converted on reading: 2.5 reads as integer 3 but as text
  // "2.5".
  n.SetAsFloat(2.5);
  EXPECT_EQ(n.AsInteger(), 3);
  EXPECT_EQ(n.AsString(), "2.5");
  // 2 to the power 40 is 1099511627776, beyond the 32-bit range, so reading it as an integer
  // raises instead of cutting bits off.
  n.SetAsLargeInt(int64_t{1} << 40);
  EXPECT_THROW((void)n.AsInteger(), EDatabaseError);
  n.SetAsBoolean(true);
  EXPECT_EQ(n.AsString(), "True");
  EXPECT_EQ(n.AsInteger(), 1);
  // Clear removes the value but not the type.
  n.Clear();
  EXPECT_TRUE(n.IsNull());
  EXPECT_EQ(n.DataType(), ftInteger);

  TParam& when = params.CreateParam(ftUnknown, "when");
  when.SetAsString("2007-12-31");
  // Dates are day counts with the time as a fraction: 39447 is 2007-12-31, and adding 0.5 gives
  // noon.
  EXPECT_DOUBLE_EQ(when.AsDateTime(), 39447.0);
  when.SetAsDateTime(39447.5);
  EXPECT_EQ(when.AsString(), "2007-12-31 12:00:00");
  try {
    // Setting unreadable text succeeds. The error comes when it is read as a date.
    when.SetAsString("soon");
    (void)when.AsDateTime();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot access parameter 'when' as type DateTime");
  }

  try {
    params.ParamByName("missing");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'missing' not found");
  }
  EXPECT_THROW(params.CreateParam(ftString, "Name"), EDatabaseError);
  // Three parameters exist, since the refused duplicate added nothing, so index 3 is just past the
  // end.
  EXPECT_THROW(params.Items(3), EDatabaseError);
}

TEST(Params, AssignValuesCarriesOverSameNamedParameters) {
  TParams old;
  old.CreateParam(ftString, "place").SetAsString("Delft");
  old.CreateParam(ftInteger, "gone").SetAsInteger(1);
  TParams rebuilt;
  rebuilt.CreateParam(ftUnknown, "PLACE");
  rebuilt.CreateParam(ftUnknown, "fresh");
  // The receiving list decides which parameters exist. "PLACE" matches "place" regardless of case,
  // takes over its value and type, and keeps its own spelling. "fresh" has no source and stays
  // unbound, and "gone" is not added.
  rebuilt.AssignValues(old);
  EXPECT_EQ(rebuilt.ParamByName("place").AsString(), "Delft");
  EXPECT_EQ(rebuilt.ParamByName("place").DataType(), ftString);
  EXPECT_EQ(rebuilt.ParamByName("place").Name(), "PLACE");
  EXPECT_TRUE(rebuilt.ParamByName("fresh").IsNull());
  EXPECT_FALSE(rebuilt.ParamByName("fresh").Bound());
  EXPECT_EQ(rebuilt.FindParam("gone"), nullptr);
}

TEST(FieldTypes, NamesSizesAndKinds) {
  struct TCase {
    TFieldType Type;
    const char* Name;
    // Zero means that the type alone does not settle the size.
    std::size_t FixedSize;
    bool String, Blob, NeedsSize;
  };
  const std::vector<TCase> cases = {
      {ftString, "String", 0, true, false, true},       {ftAutoInc, "AutoInc", 4, false, false, false},
      {ftSmallint, "Smallint", 2, false, false, false}, {ftLargeint, "Largeint", 8, false, false, false},
      {ftDateTime, "DateTime", 8, false, false, false}, {ftDate, "Date", 4, false, false, false},
      {ftMemo, "Memo", 0, false, true, false},          {ftGuid, "Guid", 0, true, false, true},
      {ftVarBytes, "VarBytes", 0, false, false, true},  {ftBoolean, "Boolean", 2, false, false, false},
      {ftOraClob, "OraClob", 0, false, true, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FieldTypeName(c.Type), c.Name);
    EXPECT_EQ(FieldTypeFixedSize(c.Type), c.FixedSize) << c.Name;
    EXPECT_EQ(IsStringFieldType(c.Type), c.String) << c.Name;
    EXPECT_EQ(IsBlobFieldType(c.Type), c.Blob) << c.Name;
    EXPECT_EQ(FieldTypeNeedsSize(c.Type), c.NeedsSize) << c.Name;
    EXPECT_TRUE(IsKnownFieldType(c.Type));
  }
  // The numbers themselves are fixed here, so reordering the enumeration would fail the test.
  EXPECT_EQ(ftString, 1);
  EXPECT_EQ(ftAutoInc, 14);
  EXPECT_EQ(ftGuid, 35);
  // A number without a type still gets a printable name and does not raise, so it can appear in
  // messages.
  EXPECT_FALSE(IsKnownFieldType(static_cast<TFieldType>(22)));
  EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(22)), "Unknown");
}

}  // namespace
}  // namespace zindo_test
