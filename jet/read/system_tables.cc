#include "jet/read/system_tables.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace jet {
namespace {

constexpr uint32_t kEngineTable = 0x80000000;  // the engine's own, hidden from everyone
constexpr uint32_t kAccessTable = 0x00000002;  // Access's, in every version
constexpr uint32_t kAccess2000Table = 0x0000000A;

using Columns = std::vector<std::pair<std::string, uint8_t>>;

struct Signature {
  SystemTable table;
  Columns columns;
};

// Each as the engine and Access write it; MSysQueries gained LvExtra with Jet 4.
// Access marks its own tables as user tables in their definitions, so only the
// columns tell them from a user's.
const std::vector<Signature>& signatures() {
  static const Columns queries = {{"ObjectId", kTypeLong}, {"Attribute", kTypeByte}, {"Order", kTypeBinary},
                                  {"Name1", kTypeText},    {"Name2", kTypeText},     {"Expression", kTypeMemo},
                                  {"Flag", kTypeInteger}};
  static Columns jet4Queries = [] {
    Columns c = queries;
    c.emplace_back("LvExtra", kTypeLong);
    return c;
  }();
  static const std::vector<Signature> all = {
      {{"MSysACEs", kEngineTable},
       {{"ObjectId", kTypeLong}, {"SID", kTypeBinary}, {"ACM", kTypeLong}, {"FInheritable", kTypeBoolean}}},
      {{"MSysQueries", kEngineTable}, queries},
      {{"MSysQueries", kEngineTable}, jet4Queries},
      {{"MSysRelationships", kEngineTable},
       {{"szRelationship", kTypeText}, {"grbit", kTypeLong}, {"ccolumn", kTypeLong}, {"icolumn", kTypeLong},
        {"szObject", kTypeText}, {"szColumn", kTypeText}, {"szReferencedObject", kTypeText},
        {"szReferencedColumn", kTypeText}}},
      {{"MSysAccessObjects", kAccessTable}, {{"Data", kTypeAccessData}, {"ID", kTypeLong}}},
      {{"MSysAccessObjects", kAccessTable}, {{"Data", kTypeBinary}, {"ID", kTypeLong}}},
      {{"MSysAccessXML", kAccessTable},
       {{"Id", kTypeLong}, {"ObjectGuid", kTypeGuid}, {"ObjectName", kTypeText}, {"Property", kTypeText},
        {"Value", kTypeText}, {"LValue", kTypeOle}}},
      {{"MSysModules", kAccessTable}, {{"__A__", kTypeText}}},
      {{"MSysModules2", kAccessTable},
       {{"Name", kTypeText}, {"Type", kTypeLong}, {"Version", kTypeLong}, {"ReplicationVersion", kTypeLong},
        {"Flags", kTypeLong}, {"Module", kTypeOle}, {"Form", kTypeOle}, {"TypeInfo", kTypeOle}}},
      {{"MSysIMEXSpecs", kAccessTable},
       {{"DateDelim", kTypeText}, {"DateFourDigitYear", kTypeBoolean}, {"DateLeadingZeros", kTypeBoolean},
        {"DateOrder", kTypeInteger}, {"DecimalPoint", kTypeText}, {"FieldSeparator", kTypeText},
        {"FileType", kTypeInteger}, {"SpecID", kTypeLong}, {"SpecName", kTypeText}, {"SpecType", kTypeByte},
        {"StartRow", kTypeLong}, {"TextDelim", kTypeText}, {"TimeDelim", kTypeText}}},
      {{"MSysIMEXColumns", kAccessTable},
       {{"Attributes", kTypeLong}, {"DataType", kTypeInteger}, {"FieldName", kTypeText}, {"IndexType", kTypeByte},
        {"SkipColumn", kTypeBoolean}, {"SpecID", kTypeLong}, {"Start", kTypeInteger}, {"Width", kTypeInteger}}},
      {{"MSysAccessStorage", kAccess2000Table},
       {{"Id", kTypeLong}, {"Name", kTypeText}, {"ParentId", kTypeLong}, {"Type", kTypeLong},
        {"DateCreate", kTypeDateTime}, {"DateUpdate", kTypeDateTime}, {"Lv", kTypeOle}}},
      {{"MSysNameMap", kAccess2000Table},
       {{"Id", kTypeLong}, {"Name", kTypeText}, {"Type", kTypeLong}, {"GUID", kTypeGuid}, {"NameMap", kTypeOle}}},
      {{"MSysNavPaneGroupCategories", kAccess2000Table},
       {{"Id", kTypeLong}, {"Name", kTypeText}, {"Type", kTypeLong}, {"SelectedObjectID", kTypeLong},
        {"Filter", kTypeText}, {"Position", kTypeLong}, {"Flags", kTypeLong}}},
      {{"MSysNavPaneGroupToObjects", kAccess2000Table},
       {{"Id", kTypeLong}, {"ObjectID", kTypeLong}, {"GroupID", kTypeLong}, {"Name", kTypeText},
        {"Position", kTypeLong}, {"Icon", kTypeLong}, {"Flags", kTypeLong}}},
      {{"MSysNavPaneGroups", kAccess2000Table},
       {{"Id", kTypeLong}, {"Name", kTypeText}, {"GroupCategoryID", kTypeLong}, {"ObjectID", kTypeLong},
        {"Position", kTypeLong}, {"Object Type Group", kTypeLong}, {"Flags", kTypeLong}}},
      {{"MSysNavPaneObjectIDs", kAccess2000Table, "MSysNavPaneGroups"},
       {{"Id", kTypeLong}, {"Name", kTypeText}, {"Type", kTypeLong}}},
  };
  return all;
}

}  // namespace

const SystemTable* systemTableLike(const Table& table) {
  Columns held;
  for (const Column& c : table.columns) held.emplace_back(c.name, c.type);
  std::sort(held.begin(), held.end());
  for (const Signature& s : signatures()) {
    Columns named = s.columns;
    std::sort(named.begin(), named.end());
    if (named == held) return &s.table;
  }
  return nullptr;
}

}  // namespace jet
