// The names by which people choose SmartScan's file types: the types' extensions ("jpg", "docx"),
// the group names and "all".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestory {

// The group's name: "images", "archives", "office", "documents" or "openoffice"; "" for others.
std::string SmartGroupName(int8_t group);
struct TSmartFilterInfo;
// The names --types takes for one type, lower case and comma-separated ("jpg,jpeg").
std::string SmartTypeNames(const TSmartFilterInfo& info);
// A comma-separated list of type extensions, group names, "all", type numbers and masks (decimal
// or 0x hexadecimal), any case, into the mask of the types it names. False on an unknown item.
// The detectors are registered first when they are not yet.
bool ParseSmartTypeList(std::string_view list, int32_t* mask);

}  // namespace kestory
