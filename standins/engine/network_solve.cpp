// The stand-in engine's network solve. Portable code.
#include "network_solve.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine_log.h"
#include "pipe_flow.h"
#include "standin_text.h"

namespace oxr {

// Mixes another stream into this one by plain addition. That works because properties are held
// multiplied by their rate: gas 2 at gravity 0.6 and gas 1 at gravity 0.9 add up to 2.1 over 3,
// which gas_gravity() turns into 0.7.
void Stream::add(const Stream& o) {
    gas += o.gas;
    oil += o.oil;
    water += o.water;
    mass += o.mass;
    gravity_by_gas += o.gravity_by_gas;
    oil_density_by_oil += o.oil_density_by_oil;
    water_density_by_water += o.water_density_by_water;
    co2_by_gas += o.co2_by_gas;
    h2s_by_gas += o.h2s_by_gas;
    n2_by_gas += o.n2_by_gas;
    heat += o.heat;
    // The count and the three unweighted sums serve phases that do not flow, for which a
    // rate-weighted mean would divide by zero.
    sources += o.sources;
    gravity_sum += o.gravity_sum;
    oil_density_sum += o.oil_density_sum;
    water_density_sum += o.water_density_sum;
    // A handle met for the first time starts from zero, so the same composition arriving by two
    // branches ends up in one entry.
    for (const auto& [handle, m] : o.mass_by_handle) mass_by_handle[handle] += m;
    // 0 stands for no handle yet; once set, it is kept through later additions.
    if (first_handle == 0) first_handle = o.first_handle;
}

namespace {
// Takes the mean by rate if the phase flows, else the plain mean over the sources, else the
// fallback. Two sources without oil, at densities 800 and 900, give 850.
double weighted(double by_rate, double rate, double sum, int count, double fallback) {
    if (rate > 0.0) return by_rate / rate;
    return count > 0 ? sum / count : fallback;
}
}  // namespace

double Stream::gas_gravity() const { return weighted(gravity_by_gas, gas, gravity_sum, sources, 0.65); }
double Stream::oil_density() const { return weighted(oil_density_by_oil, oil, oil_density_sum, sources, 750.0); }
double Stream::water_density() const {
    return weighted(water_density_by_water, water, water_density_sum, sources, DEFAULT_WATER_DENSITY);
}

double Stream::gas_mass_fraction() const {
    // With no mass there is nothing to divide by, so a stream that has a gas rate counts as all
    // gas and any other as none.
    if (!(mass > 0.0)) return gas > 0.0 ? 1.0 : 0.0;
    double f = gas * gas_gravity() * standin::AIR_DENSITY / mass;
    // The limits are needed because a well's mass rate may be given separately and need not agree
    // with its gas rate.
    return f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
}

// Picks the composition with the largest mass and puts its part of the total into share. When no
// mass flows, share is 0 but a handle is still returned.
int32_t Stream::handle(double& share) const {
    int32_t best = first_handle != 0 ? first_handle : standin::LEAN_GAS;
    // Starts below zero so that an entry with zero mass is still taken; the first handle or lean
    // gas remains only when there are no entries.
    double best_mass = -1.0;
    for (const auto& [h, m] : mass_by_handle)
        if (m > best_mass) {
            best = h;
            best_mass = m;
        }
    share = mass > 0.0 && best_mass > 0.0 ? best_mass / mass : 0.0;
    return best;
}

namespace {

// Rounds of the source-pressure search, and bisection steps for each share.
constexpr int MAX_PRESSURE_ROUNDS = 200;
// Sixty halvings narrow the interval from 1 to about 1e-18, finer than a double can tell apart
// near 1.
constexpr int SHARE_BISECTIONS = 60;

// A source's stream with its rates, and what they carry, cut to a share.
Stream scaled(const Stream& s, double share) {
    if (share == 1.0) return s;
    // The source count, the unweighted sums and the first handle are copied uncut, so a source
    // held to share 0 still yields gravity, densities and a composition.
    Stream r = s;
    for (double* v : {&r.gas, &r.oil, &r.water, &r.mass, &r.gravity_by_gas, &r.oil_density_by_oil,
                      &r.water_density_by_water, &r.co2_by_gas, &r.h2s_by_gas, &r.n2_by_gas, &r.heat})
        *v *= share;
    for (auto& entry : r.mass_by_handle) entry.second *= share;
    return r;
}

// Solves a gathering tree in one run. Flows are added up from the far ends to the sinks, pressures
// are worked back from the sinks, and temperatures follow the flow again. The steps share
// solution_ and the topology vectors, so each depends on those before it, and an object serves for
// one run.
class Solver {
public:
    Solver(const Network& network, EngineLog& log) : net_(network), log_(log) {}

    Solution run() {
        // Problems from reading count as reasons to fail. A stage starts only if the ones before
        // it gave none, but within a stage the checks go on, so one run can report several faults.
        solution_.reasons = net_.problems;
        if (solution_.reasons.empty()) build_sources();
        if (solution_.reasons.empty()) build_topology();
        if (!solution_.reasons.empty()) return solution_;
        solution_.branches.assign(net_.branches.size(), BranchResult());
        solution_.nodes.assign(net_.nodes.size(), NodeResult());
        hold_to_source_pressures();
        // Flows and pressures are worked out again because the search leaves those of its last
        // trial behind, which need not belong to the shares it settled on.
        sum_flows();
        set_pressures();
        // Needs the streams and the discharge and outlet pressures of the branches, so it follows
        // both.
        set_temperatures();
        // Comes after set_pressures, which would otherwise overwrite the given pressures with the
        // needed ones.
        report_source_pressures();
        solution_.solved = true;
        return solution_;
    }

private:
    void fail(const std::string& reason) {
        // The set lets a reason through once, so repeated checks do not list the same text again.
        if (reported_.insert(reason).second) solution_.reasons.push_back(reason);
    }

    // ---- Sources ----

    void build_sources() {
        // One place per well, sinks included, so that the index of a well in the network is also
        // its index here. The places of sinks stay empty.
        sources_.assign(net_.wells.size(), Stream());
        temperatures_.assign(net_.wells.size(), DEFAULT_SOURCE_TEMPERATURE);
        for (size_t k = 0; k < net_.wells.size(); ++k)
            if (net_.wells[k].source) build_source(k);
    }

    // What a source carries: its composition and the densities of its phases.
    struct SourceFluid {
        const standin::Fluid* fluid = nullptr;  // from the catalogue; none for a composition of the coupling's
        std::vector<standin::Component> components;
        int32_t handle = 0;
        double gravity = 0.0, oil_density = 0.0, water_density = 0.0, gor_default = 0.0;
    };
    // A source's standard rates and its mass rate.
    struct SourceRates {
        double gas = 0.0, oil = 0.0, water = 0.0, mass = 0.0;
    };

    // The coupling's composition, else the catalogue's fluid; the well's own densities over either.
    bool source_fluid(const Well& w, SourceFluid& f) {
        if (w.pvt_handle != 0) {
            f.handle = w.pvt_handle;
            f.components = w.pvt_components;
            f.gravity = w.pvt_gravity;
            bool oil_like = false;
            // A single component that is not pure is enough to choose the heavier oil density.
            for (const auto& c : f.components) oil_like = oil_like || !c.pure;
            f.oil_density = oil_like ? 850.0 : 750.0;
            f.gor_default = 0.0;
        } else {
            // A source with neither a table nor a fluid= keyword carries lean gas.
            f.handle = w.fluid.value_or(standin::LEAN_GAS);
            f.fluid = standin::catalogue_fluid(f.handle);
            if (f.fluid == nullptr) {
                fail("source " + w.name + ": composition handle " + std::to_string(f.handle) +
                     " is not in the fluid catalogue");
                return false;
            }
            f.components = f.fluid->components;
            f.gravity = standin::gas_gravity(f.components);
            f.oil_density = f.fluid->oil_density;
            f.gor_default = f.fluid->gor;
        }
        // Runs after both cases, so values from the keyword file override the table as well as the
        // catalogue.
        f.gravity = w.gas_gravity.value_or(f.gravity);
        f.oil_density = w.oil_density.value_or(f.oil_density);
        f.water_density = w.water_gravity ? *w.water_gravity * 1000.0 : DEFAULT_WATER_DENSITY;
        return true;
    }

    SourceRates source_rates(const Well& w, const SourceFluid& f) {
        // The coupling's gas-oil ratio ties oil to gas; else the model's rates and the fluid's own ratio.
        SourceRates r;
        // Sets gas, oil and water in that order, as each may follow from the one before, and the
        // mass last.
        r.gas = w.gas.value_or(0.0);
        double gor = w.gor.value_or(f.gor_default);
        if (w.gor) {
            // With gas 10 and a ratio of 100 the oil rate is 0.1, whatever the model gives for
            // oil. A ratio of 0 cannot be divided by, so then the model's oil rate is used.
            r.oil = *w.gor > 0.0 ? r.gas / *w.gor : w.oil.value_or(0.0);
        } else if (w.oil) {
            r.oil = *w.oil;
            // Gas follows from oil only if the model gives no gas rate: oil 0.05 at a ratio of 200
            // makes gas 10.
            if (!w.gas) r.gas = r.oil * gor;
        } else {
            r.oil = gor > 0.0 ? r.gas / gor : 0.0;
        }
        // -1 marks a water cut that was not given, which keeps it apart from a cut of 0.
        double cut = w.water_cut.value_or(-1.0);
        if (cut >= 100.0) r.oil = 0.0;  // all water: the ratios say nothing of the water rate itself
        // The cut is the water's part of all liquid: oil 0.06 at a cut of 40 gives 0.06 * 40 / 60
        // = 0.04, which is 40 % of 0.1. A cut of 100 would divide by zero, so water then comes
        // from the model's own rate, as it does without a cut.
        r.water = cut >= 0.0 && cut < 100.0 ? r.oil * cut / (100.0 - cut) : w.water.value_or(0.0);
        double gas_density = f.gravity * standin::AIR_DENSITY;
        r.mass = r.gas * gas_density + r.oil * f.oil_density + r.water * f.water_density;
        if (w.mass) {
            // The mass rate is split into phases only when no volume rate is known; otherwise the
            // volumes stay as they are.
            if (r.gas == 0.0 && r.oil == 0.0 && r.water == 0.0 && *w.mass > 0.0) {
                // Only a mass rate: split it by the fluid's ratios.
                if (cut >= 100.0) {
                    r.water = *w.mass / f.water_density;
                } else if (gor > 0.0 || f.fluid == nullptr || f.fluid->gor > 0.0) {
                    // The case above has taken cuts of 100 and more, so the divisor is positive
                    // here.
                    double water_per_oil = cut > 0.0 ? cut / (100.0 - cut) : 0.0;
                    // The divisor is the mass that comes with one sm3 of oil. With a ratio of 100,
                    // a gas density of 0.8, an oil density of 820 and no water it is 900 kg, so 9
                    // kg/s gives oil 0.01 and gas 1.
                    r.oil = *w.mass / (gor * gas_density + f.oil_density + water_per_oil * f.water_density);
                    r.gas = gor * r.oil;
                    r.water = water_per_oil * r.oil;
                } else {
                    // Reached by a catalogue fluid without a gas-oil ratio, when the well gives no
                    // positive one either: all the mass is gas.
                    r.gas = *w.mass / gas_density;
                }
                log_.line("source " + w.name + ": rates taken from its mass rate");
            }
            // A given mass rate replaces the sum of the phases even when both are known, and it is
            // the one used for pressure drop and heat.
            r.mass = *w.mass;
        }
        return r;
    }

    void build_source(size_t k) {
        const Well& w = net_.wells[k];
        SourceFluid f;
        // The failure is already recorded, and run() stops before the empty stream could be used.
        if (!source_fluid(w, f)) return;
        // Contents from the keyword file come first, then those of the composition in use.
        double co2 = w.co2.value_or(standin::mole_fraction_of(f.components, "Carbon Dioxide"));
        double h2s = w.h2s.value_or(standin::mole_fraction_of(f.components, "H2S"));
        double n2 = w.n2.value_or(standin::mole_fraction_of(f.components, "Nitrogen"));
        const SourceRates r = source_rates(w, f);

        Stream& s = sources_[k];
        s.gas = r.gas;
        s.oil = r.oil;
        s.water = r.water;
        s.mass = r.mass;
        // Properties are stored multiplied by their rate, the form that Stream::add needs for
        // mixing.
        s.gravity_by_gas = f.gravity * r.gas;
        s.oil_density_by_oil = f.oil_density * r.oil;
        s.water_density_by_water = f.water_density * r.water;
        s.co2_by_gas = co2 * r.gas;
        s.h2s_by_gas = h2s * r.gas;
        s.n2_by_gas = n2 * r.gas;
        s.sources = 1;
        s.gravity_sum = f.gravity;
        s.oil_density_sum = f.oil_density;
        s.water_density_sum = f.water_density;
        s.mass_by_handle[f.handle] = r.mass;
        s.first_handle = f.handle;
        temperatures_[k] = w.temperature.value_or(DEFAULT_SOURCE_TEMPERATURE);
        // Mass times degrees C, without a heat capacity, so streams mix by mass alone.
        s.heat = r.mass * temperatures_[k];
        log_.line("source " + w.name + ": gas " + standin::format_real(r.gas) + " sm3/s, oil " +
                  standin::format_real(r.oil) + " sm3/s, water " + standin::format_real(r.water) + " sm3/s, mass " +
                  standin::format_real(r.mass) + " kg/s, " + standin::format_real(temperatures_[k]) +
                  " C, composition " + std::to_string(f.handle) +
                  (w.pressure ? ", pressure " + standin::format_real(*w.pressure) + " Pa" : ""));
    }

    // ---- Topology: every node leads through one outgoing branch to a sink ----

    void build_topology() {
        size_t n = net_.nodes.size();
        // Each node has at most one outgoing branch, kept as its index or -1, but any number of
        // incoming ones.
        out_.assign(n, -1);
        in_.assign(n, {});
        start_.assign(net_.branches.size(), -1);
        end_.assign(net_.branches.size(), -1);
        for (size_t b = 0; b < net_.branches.size(); ++b) {
            const Branch& branch = net_.branches[b];
            // Both lookups succeed for a network from read_network, which adds the two ends of
            // each branch it stores to the nodes.
            int s = find_node(net_, branch.start), e = find_node(net_, branch.end);
            start_[b] = s;
            end_[b] = e;
            // A refused branch is left out of out_ and in_, so the checks on the other branches
            // can go on.
            if (s == e) {
                fail("loop: branch " + branch.name + " starts and ends at node " + branch.start);
                continue;
            }
            if (out_[s] >= 0) {
                fail("node " + net_.nodes[s] + " has two outgoing branches (" + net_.branches[out_[s]].name + ", " +
                     branch.name + "); this engine solves gathering trees only");
                continue;
            }
            out_[s] = static_cast<int>(b);
            in_[e].push_back(static_cast<int>(b));
        }
        for (const Well& w : net_.wells) {
            int node = find_node(net_, w.name);
            // A source must be on a branch, while a sink on no branch is accepted and plays no
            // part in the solve.
            if (w.source && node < 0) fail("source " + w.name + " is on no branch: it reaches no sink");
            if (!w.source && node >= 0 && out_[node] >= 0)
                fail("sink " + w.name + " has an outgoing branch (" + net_.branches[out_[node]].name + ")");
        }
        // The walks rely on single outgoing branches, so they start only when the checks above
        // found nothing.
        if (!solution_.reasons.empty()) return;
        depth_.assign(n, -2);  // -2 not visited, -3 on the current walk, -1 reaches no sink
        for (size_t i = 0; i < n; ++i) walk(static_cast<int>(i));
    }

    bool is_sink(int node) const {
        int k = find_well(net_, net_.nodes[node]);
        return k >= 0 && !net_.wells[k].source;
    }

    // Follows the outgoing branches from a node to a sink and sets the depth
    // (branches to the sink) of every node passed; -1 for one that reaches none.
    void walk(int from) {
        const int unvisited = -2, on_walk = -3;
        // For A to B to sink S the path is A, B, S. S gets depth 0, then going back B gets 1 and A
        // gets 2. A later walk from C into B stops at once, takes the 1 and gives C depth 2.
        std::vector<int> path;
        int node = from;
        while (depth_[node] == unvisited) {
            depth_[node] = on_walk;
            path.push_back(node);
            if (out_[node] < 0) break;
            node = end_[out_[node]];
        }
        int reached;
        if (depth_[node] != on_walk) {
            // This may be -1, which then passes to the whole path without a second message, since
            // the first walk has reported the cause.
            reached = depth_[node];  // a node solved by an earlier walk
        } else if (out_[node] >= 0) {
            std::string loop;
            bool on_loop = false;
            // The path may lead into the loop from outside, so names are collected only from the
            // node met twice. For A, B, C with C leading back to B the text is "B -> C -> B".
            for (int p : path) {
                on_loop = on_loop || p == node;
                if (on_loop) loop += net_.nodes[p] + " -> ";
            }
            fail("loop through nodes " + loop + net_.nodes[node]);
            reached = -1;
        } else {
            // The last node gets its own depth here, so it must leave the path, or the loop below
            // would count it one too high.
            path.pop_back();  // the walk ended at a node without an outgoing branch
            reached = is_sink(node) ? 0 : -1;
            if (reached < 0)
                fail("node " + net_.nodes[node] +
                     " has no outgoing branch and is no sink: what flows to it reaches no sink");
            depth_[node] = reached;
        }
        for (auto p = path.rbegin(); p != path.rend(); ++p) {
            reached = reached < 0 ? -1 : reached + 1;
            depth_[*p] = reached;
        }
    }

    // Nodes from the farthest upstream to the sinks.
    std::vector<int> upstream_first() const {
        // A branch starts one level deeper than it ends, so in this order all that flows into a
        // node has been dealt with before the node itself. set_pressures goes through the same
        // order backwards.
        std::vector<int> order;
        int deepest = 0;
        for (int d : depth_) deepest = d > deepest ? d : deepest;
        for (int d = deepest; d >= 0; --d)
            for (size_t i = 0; i < depth_.size(); ++i)
                if (depth_[i] == d) order.push_back(static_cast<int>(i));
        return order;
    }

    Stream source_at(int node) const {
        int k = find_well(net_, net_.nodes[node]);
        // Applies the share in force at the moment, which is how each trial of the pressure search
        // reaches the flows.
        return k >= 0 && net_.wells[k].source ? scaled(sources_[k], delivered_[k]) : Stream();
    }

    // ---- Source pressures: what a source delivers is held to what its pressure can push ----

    // Sources with a given pressure and a branch to push through.
    std::vector<size_t> held_sources() const {
        std::vector<size_t> held;
        for (size_t k = 0; k < net_.wells.size(); ++k) {
            const Well& w = net_.wells[k];
            int node = find_node(net_, w.name);
            if (w.source && w.pressure && node >= 0 && out_[node] >= 0) held.push_back(k);
        }
        return held;
    }

    // The pressure the network needs at a source's branch inlet for the deliveries as they stand.
    double needed_pressure(size_t k) {
        // A full pass over flows and pressures that overwrites solution_. The flows must come
        // first, because the pressure drops depend on them.
        sum_flows();
        set_pressures();
        return solution_.nodes[find_node(net_, net_.wells[k].name)].pressure;
    }

    // Each held source delivers the largest share of its rates (0 to 1) for
    // which the network needs no more than its pressure at the branch inlet;
    // the shares are found one source at a time, round after round, until none
    // moves. A source's need only grows with what any source delivers, so
    // bisection finds each share.
    void hold_to_source_pressures() {
        delivered_.assign(net_.wells.size(), 1.0);
        std::vector<size_t> held = held_sources();
        for (int round = 0; round < MAX_PRESSURE_ROUNDS && !held.empty(); ++round) {
            double moved = 0.0;
            for (size_t k : held) {
                double pressure = *net_.wells[k].pressure, before = delivered_[k];
                // The full share is tried first, in every round, so a source can rise again after
                // others have been cut back, and one with enough pressure needs no bisection.
                delivered_[k] = 1.0;
                if (needed_pressure(k) > pressure) {
                    // Low is a share that the pressure can push, or 0, and high is one that is too
                    // much. If 0.3 is the limit, 0.5 lowers high, 0.25 raises low and 0.375 lowers
                    // high again.
                    double low = 0.0, high = 1.0;
                    for (int step = 0; step < SHARE_BISECTIONS; ++step) {
                        delivered_[k] = 0.5 * (low + high);
                        (needed_pressure(k) <= pressure ? low : high) = delivered_[k];
                    }
                    // The lower side is taken so that the need stays within the given pressure. If
                    // every trial asks for too much, low is still 0 and the source delivers
                    // nothing.
                    delivered_[k] = low;
                }
                // Compared with the share of the round before, not with the full share tried in
                // between, which would look like a move each time.
                moved = std::max(moved, std::fabs(delivered_[k] - before));
            }
            if (moved < 1e-12) break;
        }
        for (size_t k : held)
            if (delivered_[k] < 1.0)
                log_.line("source " + net_.wells[k].name + ": its pressure " +
                          standin::format_real(*net_.wells[k].pressure) + " Pa pushes " +
                          standin::format_real(100.0 * delivered_[k]) + " % of its rates");
    }

    // A source's pressure is the one given, upstream of the choke that takes it down to its branch inlet's.
    void report_source_pressures() {
        // Only the node's pressure changes. The inlet pressure of the branch remains what the
        // network needs, so the two may differ.
        for (size_t k : held_sources())
            solution_.nodes[find_node(net_, net_.wells[k].name)].pressure = *net_.wells[k].pressure;
    }

    // ---- Flows, pressures, temperatures ----

    void sum_flows() {
        for (int node : upstream_first()) {
            Stream through = source_at(node);
            // These streams were set when the upstream nodes were handled earlier in this loop.
            for (int b : in_[node]) through.add(solution_.branches[b].stream);
            solution_.nodes[node].through = through;
            if (out_[node] >= 0) solution_.branches[out_[node]].stream = through;
        }
    }

    void set_pressures() {
        std::vector<int> order = upstream_first();
        // Goes from the sinks upstream, so the pressure at the end of a branch is known before the
        // branch is worked out.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            int node = *it;
            if (out_[node] < 0) {
                // The walks have shown that a node without an outgoing branch is a sink, so the
                // lookup finds a well.
                int k = find_well(net_, net_.nodes[node]);
                const Well& sink = net_.wells[k];
                if (!sink.pressure)
                    log_.line("note: sink " + sink.name + " has no pressure; " +
                              standin::format_real(DEFAULT_SINK_PRESSURE) + " Pa taken");
                solution_.nodes[node].pressure = sink.pressure.value_or(DEFAULT_SINK_PRESSURE);
                continue;
            }
            int b = out_[node];
            const Branch& branch = net_.branches[b];
            BranchResult& r = solution_.branches[b];
            double flow = r.stream.mass;
            r.outlet_pressure = solution_.nodes[end_[b]].pressure;
            // The drop grows with the square of the mass flow: 5e4 at 10 kg/s is 5e6 Pa, so an
            // outlet at 5e6 needs a discharge of 1e7.
            r.discharge_pressure = branch.diameter > 0.0 ? physical_discharge_pressure(branch, r)
                                                         : r.outlet_pressure + branch.resistance * flow * flow;
            // The compressor stands at the start of the branch, ahead of the drop. With a ratio of
            // 2 the discharge of 1e7 Pa needs only 5e6 at the inlet. Without one the ratio is 1.
            double ratio = branch.compressor > 0.0 ? branch.compressor : 1.0;
            r.inlet_pressure = r.discharge_pressure / ratio;
            solution_.nodes[node].pressure = r.inlet_pressure;
        }
    }

    // A physical pipe carries its stream at the temperature of the sources it comes from.
    static double physical_discharge_pressure(const Branch& branch, const BranchResult& r) {
        // Pressures are found before temperatures, so no node temperature is available yet for
        // this pipe.
        const Stream& s = r.stream;
        Pipe pipe{branch.diameter, branch.length, branch.roughness, branch.elevation};
        PipeStream stream{s.mass, s.gas, s.oil + s.water, s.gas_gravity(),
                          s.source_temperature(branch.ambient) + 273.15};
        return pipe_inlet_pressure(pipe, stream, r.outlet_pressure);
    }

    void set_temperatures() {
        for (int node : upstream_first()) {
            int k = find_well(net_, net_.nodes[node]);
            bool source = k >= 0 && net_.wells[k].source;
            // The stored stream is uncut, so the share is applied here to match the flows.
            double mass = source ? sources_[k].mass * delivered_[k] : 0.0;
            double heat = source ? mass * temperatures_[k] : 0.0;
            // The unweighted sum and the count give a temperature to a node where nothing flows.
            double plain = source ? temperatures_[k] : 0.0;
            int count = source ? 1 : 0;
            // Incoming branches bring their outlet temperature: 10 kg/s at 60 C and 30 kg/s at 20
            // C mix to 1200 / 40 = 30 C.
            for (int b : in_[node]) {
                const BranchResult& r = solution_.branches[b];
                mass += r.stream.mass;
                heat += r.stream.mass * r.outlet_temperature;
                plain += r.outlet_temperature;
                ++count;
            }
            double t;
            if (mass > 0.0)
                t = heat / mass;
            else if (count > 0)
                t = plain / count;
            else
                t = out_[node] >= 0 ? net_.branches[out_[node]].ambient : DEFAULT_SOURCE_TEMPERATURE;
            solution_.nodes[node].temperature = t;
            if (out_[node] < 0) continue;
            const Branch& branch = net_.branches[out_[node]];
            BranchResult& r = solution_.branches[out_[node]];
            r.inlet_temperature = t;
            // Measured from the discharge, so the pressure rise in the compressor is not counted
            // as part of the drop.
            double pipe_drop = r.discharge_pressure - r.outlet_pressure;
            // From 60 C with ambient 10 and cooling 1 the first part gives 10 + 50 * 0.368 = 28.4
            // C. The second lowers it in proportion to the drop and to the gas part of the mass,
            // so a stream of liquid alone keeps the first value.
            r.outlet_temperature = branch.ambient + (t - branch.ambient) * std::exp(-branch.cooling) -
                                   JOULE_THOMSON * r.stream.gas_mass_fraction() * pipe_drop;
            if (branch.compressor > 0.0) {
                // Ideal adiabatic compression, divided by the efficiency. The temperature has to
                // be absolute, and a ratio of 1 gives zero power.
                double exponent = (GAS_HEAT_RATIO - 1.0) / GAS_HEAT_RATIO;
                r.compressor_power = r.stream.mass * GAS_HEAT_CAPACITY * (t + 273.15) *
                                     (std::pow(branch.compressor, exponent) - 1.0) / COMPRESSOR_EFFICIENCY;
            }
        }
    }

    const Network& net_;
    EngineLog& log_;
    Solution solution_;
    // Texts already passed to fail().
    std::set<std::string> reported_;
    // Full rates by well index; the shares are applied when they are read.
    std::vector<Stream> sources_;
    std::vector<double> delivered_;  // share of each source's rates that flows
    std::vector<double> temperatures_;
    // By node index: the outgoing branch, or -1.
    std::vector<int> out_;
    std::vector<std::vector<int>> in_;
    // By branch index: its two nodes, so that names are looked up once.
    std::vector<int> start_, end_;
    std::vector<int> depth_;
};

}  // namespace

Solution solve(const Network& network, EngineLog& log) {
    Solution solution = Solver(network, log).run();
    // Reasons go to the log only on failure. The solution is returned either way, so the caller
    // must look at solved before using results.
    if (!solution.solved)
        for (const std::string& reason : solution.reasons) log.line("FAILED: " + reason);
    return solution;
}

}  // namespace oxr
