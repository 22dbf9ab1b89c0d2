// The example network solved by the stand-in engine and read back at every
// tap through NXGET: balances, pressures and compositions that hold together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "model/scanner.h"
#include "nxlink.h"
#include "support/coupling_fixture.h"
#include "support/test_support.h"
#include "support/wait_modes.h"

namespace nx {
namespace {

// What NXGET gave for one tap; every slot starts at 0.
struct TapResult {
    int32_t status = -1;
    double slots[22] = {};  // slots 2 to 23
    double mass_fractions[50] = {};
    double mole_fractions[50] = {};

    double slot(int n) const { return slots[n - 2]; }
};

TapResult get(int32_t tap) {
    TapResult r;
    double* v = r.slots;
    NXGET(&tap, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13],
          &v[14], &v[15], &v[16], &v[17], &v[18], &v[19], &v[20], &v[21], r.mass_fractions, r.mole_fractions,
          &r.status);
    return r;
}

std::string name_of(const Name& name) { return test::trimmed(name.view()); }

class NetworkResults : public test::CouplingTest {
protected:
    void SetUp() override {
        test::write_file(dir_.file("FIELD.TNT"), example_model());
        use_engine(test::standin_engine());
        ASSERT_EQ(start(dir_.path(), "FIELD.NET"), 0);
    }
};

TEST_P(NetworkResults, ResultsAtEveryTapHoldTogether) {
    const NetworkList<BranchEntry>& branches = branch_list();
    const NetworkList<WellEntry>& wells = well_list();
    const NetworkList<NodeEntry>& nodes = node_list();
    ASSERT_EQ(branches.count, 6);
    ASSERT_EQ(wells.count, 5);
    ASSERT_EQ(nodes.count, 7);

    // Each source well is given a temperature and rates of its own first.
    for (int32_t k = 1; k <= wells.count; ++k) {
        if (wells.at(k).kind != WELL_KIND_SOURCE) continue;
        int32_t tap = 3000 + k, set_status = 9;
        double v[18] = {};
        double moles[50] = {}, masses[50] = {};
        v[3] = 330.0 + k;       // K
        v[4] = 1.5 + 0.25 * k;  // gas, sm3/s
        v[5] = 0.002 * k;       // oil, sm3/s
        v[6] = 0.0005;          // water, sm3/s
        NXSET(&tap, &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14],
              &v[15], &v[16], &v[17], moles, masses, &set_status);
        ASSERT_EQ(set_status, 0) << name_of(wells.at(k).name);
    }
    int32_t status = 9;
    NXCALC(&status);
    ASSERT_EQ(status, 0);

    TapResult inlet[7], outlet[7], well[6], node[8];
    for (int32_t k = 1; k <= branches.count; ++k) {
        inlet[k] = get(1000 + k);
        outlet[k] = get(2000 + k);
    }
    for (int32_t k = 1; k <= wells.count; ++k) well[k] = get(3000 + k);
    for (int32_t k = 1; k <= nodes.count; ++k) node[k] = get(4000 + k);

    auto expect_sound = [](const TapResult& r, const std::string& where) {
        SCOPED_TRACE(where);
        ASSERT_EQ(r.status, 0);
        for (int n = 2; n <= 23; ++n) EXPECT_TRUE(std::isfinite(r.slot(n))) << "slot " << n;
        double moles = 0.0, masses = 0.0;
        for (int i = 0; i < 50; ++i) {
            EXPECT_TRUE(std::isfinite(r.mole_fractions[i]) && std::isfinite(r.mass_fractions[i])) << i;
            moles += r.mole_fractions[i];
            masses += r.mass_fractions[i];
        }
        // Every tap of this network has a branch and so a composition.
        EXPECT_NEAR(moles, 1.0, 1e-9);
        EXPECT_NEAR(masses, 1.0, 1e-9);
        EXPECT_GT(r.slot(2), 0.0);
    };
    for (int32_t k = 1; k <= branches.count; ++k) {
        std::string branch = name_of(branches.at(k).name);
        expect_sound(inlet[k], branch + " inlet");
        expect_sound(outlet[k], branch + " outlet");
        EXPECT_GT(inlet[k].slot(23), 0.0) << branch;
        EXPECT_GT(inlet[k].slot(3), 273.15) << branch;
        // Pressures fall along the flow, but for the compressor at the export line's inlet.
        if (branch != "EXPORT") {
            EXPECT_GT(inlet[k].slot(2), outlet[k].slot(2)) << branch;
        }
    }
    for (int32_t k = 1; k <= nodes.count; ++k) {
        expect_sound(node[k], name_of(nodes.at(k).name) + " node");
        EXPECT_EQ(node[k].slot(3), -999.0);
        EXPECT_EQ(node[k].slot(23), -999.0);
    }
    for (int32_t k = 1; k <= wells.count; ++k) {
        std::string name = name_of(wells.at(k).name);
        SCOPED_TRACE(name);
        int32_t j = connected_branch(k);
        if (wells.at(k).kind == WELL_KIND_SINK) {
            // The separator's branch names no well file: nothing connects it.
            EXPECT_EQ(j, 0);
            EXPECT_EQ(well[k].status, 1);
            continue;
        }
        ASSERT_GT(j, 0);
        expect_sound(well[k], name + " well");
        // A source reports its branch's inlet, slot for slot.
        for (int n = 2; n <= 23; ++n) EXPECT_EQ(well[k].slot(n), inlet[j].slot(n)) << "slot " << n;
    }

    // Mass is conserved at every node that is not a well: what the branches
    // ending there bring leaves by the branch starting there.
    int32_t manifolds = 0;
    for (int32_t k = 1; k <= nodes.count; ++k) {
        std::string name = name_of(nodes.at(k).name);
        bool is_well = false;
        for (int32_t w = 1; w <= wells.count; ++w) is_well = is_well || name == name_of(wells.at(w).name);
        if (is_well) continue;
        SCOPED_TRACE(name);
        ++manifolds;
        double in = 0.0, out = 0.0, gas_in = 0.0, gas_out = 0.0;
        int32_t arriving = 0, leaving = 0;
        for (int32_t j = 1; j <= branches.count; ++j) {
            if (branches.at(j).end == k) {
                in += outlet[j].slot(23);
                gas_in += outlet[j].slot(4);
                ++arriving;
                // An arriving branch's outlet is at the node's pressure.
                EXPECT_EQ(outlet[j].slot(2), node[k].slot(2));
            }
            if (branches.at(j).start == k) {
                out += inlet[j].slot(23);
                gas_out += inlet[j].slot(4);
                ++leaving;
            }
        }
        EXPECT_GE(arriving, 2);
        EXPECT_EQ(leaving, 1);
        EXPECT_NEAR(in, out, out * 1e-5);
        EXPECT_NEAR(gas_in, gas_out, gas_out * 1e-5);
    }
    EXPECT_EQ(manifolds, 2);  // M1 and M2
}

INSTANTIATE_TEST_SUITE_P(Once, NetworkResults, test::fast_wait_mode(), test::wait_mode_name);

}  // namespace
}  // namespace nx
