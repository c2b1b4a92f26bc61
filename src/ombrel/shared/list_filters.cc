/*
 * Reads label names out of issue-like JSON with a recursive walk, and narrows a list answer to the
 * elements that carry every wanted label. scan_into fills one LabelScan that is passed down
 * through the whole recursion. filter_by_labels finds the list with first_array, copies the
 * passing elements, and hands them to with_filtered_items to rebuild the answer.
 */
#include "ombrel/shared/list_filters.h"

#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ombrel/shared/json_lookup.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

constexpr std::string_view kLabels = "labels";
constexpr std::string_view kItems = "items";

// For an object holding a "labels" array, only that array is read and the walk stops there. Labels
// nested beneath it or in sibling members are never reached. Other objects recurse in key order,
// and scalars add nothing.
void scan_into(const json& value, LabelScan& scan) {
  if (value.is_array()) {
    for (const json& element : value) scan_into(element, scan);
    return;
  }
  if (!value.is_object()) return;
  const auto labels = value.find(kLabels);
  if (labels != value.end() && labels->is_array()) {
    scan.found_label_array = true;
    for (const json& element : *labels) {
      if (element.is_string()) {
        scan.names.push_back(element.get<std::string>());
        continue;
      }
      if (element.is_object()) {
        const auto name = element.find("name");
        if (name != element.end() && name->is_string()) {
          scan.names.push_back(name->get<std::string>());
          continue;
        }
      }
      // Numbers, objects without a name, and non-string names all land here. Each one marks the
      // label list as incomplete.
      scan.skipped_elements = true;
    }
    return;
  }
  for (const auto& [key, member] : value.items()) scan_into(member, scan);
}

}  // namespace

LabelScan scan_label_names(const json& value) {
  LabelScan scan;
  scan_into(value, scan);
  return scan;
}

std::vector<std::string> extract_label_names(const json& value) { return scan_label_names(value).names; }

// A member "items" that is not an array (for example 5) does not count as a list. The result is
// then a fresh object, and every other member of the answer is dropped.
json with_filtered_items(json answer, std::vector<json> filtered) {
  json items(json::value_t::array);
  for (json& element : filtered) items.push_back(std::move(element));
  if (answer.is_object()) {
    const auto it = answer.find(kItems);
    if (it != answer.end() && it->is_array()) {
      *it = std::move(items);
      return answer;
    }
  }
  json result(json::value_t::object);
  result[std::string(kItems)] = std::move(items);
  return result;
}

json filter_by_labels(json answer, const std::vector<std::string>& wanted) {
  std::vector<json> passing;
  if (const json* list = first_array(answer)) {
    for (const json& element : *list) {
      // Each element is scanned in full, so a label nested under a non-"labels" member also counts
      // as carried.
      const std::vector<std::string> names = extract_label_names(element);
      const std::set<std::string> carried(names.begin(), names.end());
      bool passes = true;
      // An empty wanted list lets every element pass. Giving a label twice only repeats a check
      // that already passed.
      for (const std::string& label : wanted) {
        if (!carried.contains(label)) {
          passes = false;
          break;
        }
      }
      // The element is copied because list points into answer, which may be moved only after this
      // loop.
      if (passes) passing.push_back(element);
    }
  }
  return with_filtered_items(std::move(answer), std::move(passing));
}

}  // namespace ombrel_cli::ombrel
