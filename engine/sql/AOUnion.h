// TTesAOUnion: a set operation of two inputs: union (1), except (2) or
// intersect (3), with or without ALL, over the inputs' visible fields, or with
// CORRESPONDING over the fields both have by name (or the listed ones). Without
// ALL duplicates are removed; with ALL, except and intersect count copies (a row
// twice on the left and once on the right stays once after EXCEPT ALL). The
// output fields take the left input's names and types.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/AO.h"

namespace engine {

class TTesAOUnion : public TTesAOMaterialized {
 public:
  // Fails with 10336 for another kind, 10276 for inputs of different widths and
  // 10337 for an empty field list.
  TTesAOUnion(std::unique_ptr<TTesAO> left, std::unique_ptr<TTesAO> right, int kind, bool all, bool corresponding,
              const std::vector<std::string>& correspondingBy);
  TTesAOKind Kind() const override { return TTesAOKind::Union; }
  int UnionKind() const { return FUnionKind; }

 protected:
  void Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) override;

 private:
  int FUnionKind;
  bool FAll;
  std::vector<int> FLeftColumns;
  std::vector<int> FRightColumns;
};

}  // namespace engine
