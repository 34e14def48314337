#pragma once

#include "modeldata/BaseModelFileF.h"
#include "modeldata/FieldReader.h"
#include "modeldata/FieldWriter.h"

#include <cstdint>
#include <vector>

namespace torvik {

// A model data file as both variants store it: a group count, then the groups. Layout gives the
// variant's group record and how one is read, written and measured:
//   Group                                    the group record
//   kMinGroupBytes                           fewest bytes a group occupies, to bound the count
//   readGroup(FieldReader&, Group&)          false at the first shortfall
//   consistent(const Group&)                 every array's length agrees with the counts sizing it
//   fillLengths(Group&)                      sets counts and length words from the arrays held
//   writeGroup(FieldWriter&, const Group&)
template <class Layout>
class GroupedModelFile : public BaseModelFileF {
public:
    using Group = typename Layout::Group;

    std::vector<Group> groups;

    void allocateGroups(uint32_t count) override {
        groups.clear();
        groups.resize(count);
    }

protected:
    uint32_t readFrom(ByteSource& source, bool& complete) override {
        groups.clear();
        FieldReader in(source);
        uint32_t count = 0;
        const auto created = [] { return Group{}; };
        if (in.value(count)) in.records(groups, count, Layout::kMinGroupBytes, created, Layout::readGroup);
        complete = in.ok();
        return in.elements();
    }

    uint32_t writeTo(ByteSink& sink) override {
        for (const Group& group : groups)
            if (!Layout::consistent(group)) return 0;
        for (Group& group : groups) Layout::fillLengths(group);
        FieldWriter out(sink);
        out.value(static_cast<uint32_t>(groups.size()));
        for (const Group& group : groups) Layout::writeGroup(out, group);
        return out.elements();
    }

    uint32_t groupsHeld() const override { return static_cast<uint32_t>(groups.size()); }
};

} // namespace torvik
