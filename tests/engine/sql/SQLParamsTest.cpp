#include "engine/sql/SQLParams.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(SQLParamsTest, ParametersAreFoundByNameWithoutCase) {
  TTesSQLParams params;
  params.Add("CompanyName").SetAsString("Smith & Co");
  params.Add("id").SetAsInteger(7);
  EXPECT_EQ(params.Count(), 2);
  ASSERT_NE(params.Find("COMPANYNAME"), nullptr);
  EXPECT_EQ(params.Find("companyname")->AsString(), "Smith & Co");
  EXPECT_EQ(params.Find("ID")->AsInteger(), 7);
  EXPECT_EQ(params.Find("company"), nullptr);
  EXPECT_EQ(params[1].Name(), "id");
  TTesSQLParam param("p");
  EXPECT_TRUE(param.IsNull());
}

}  // namespace
}  // namespace engine
