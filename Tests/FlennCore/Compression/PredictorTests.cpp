/*
 * Checks Predictor::Model, which decodes from JSON text into feature names, a bias, a guard floor,
 * a reference estimate index and three tree ensembles. Each ensemble has an initial value, a rate
 * and trees stored as parallel arrays. Decoding gives no model when any required key is missing or
 * badly typed, or when a tree is malformed. A prediction sums the beyond ensemble to get
 * beyondScore; a score above beyondThreshold selects beyondSize, otherwise floorSize is used. bits
 * is then the reference estimate times exp(size + bias). The shipped model is also checked row by
 * row against a file computed by the training script.
 */
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Fixtures.h"
#include "FlennCore/Codec/JPEGSession.h"
#include "FlennCore/Compression/Predictor.h"
#include "FlennCore/Compression/Preset.h"
#include "FlennCore/Compression/ReferenceTableMode.h"

namespace flenn {
namespace {

using nlohmann::json;
using Predictor::Model;

// A one-node tree. Children of -1 and feature and threshold of -2 mark node 0 as a leaf, as the
// leaves of stump below also do, and its value is the tree's output.
json leaf(double value) {
    return {{"left", {-1}},
            {"right", {-1}},
            {"feature", {-2}},
            {"threshold", {-2.0}},
            {"value", {value}}};
}

// A root that sends `feature` at or below `threshold` to the leaf `low`, otherwise to `high`.
json stump(int feature, double threshold, double low, double high) {
    // Node 0 is the root with children 1 and 2. Its own value of 0.0 is never an output; only the
    // two leaves give one.
    return {{"left", {1, -1, -1}},
            {"right", {2, -1, -1}},
            {"feature", {feature, -2, -2}},
            {"threshold", {threshold, -2.0, -2.0}},
            {"value", {0.0, low, high}}};
}

// Two inputs. beyond = -0.1 + 0.2 × [a > 1]: positive only when a is above 1. floorSize is 1.0
// everywhere; beyondSize is 1 ∓ 1 by b against 0.3. The bias is 0.5 and the prediction scales
// estimatedBits[1].
json modelFile() {
    // With the numbers below, floorSize is 0 + 0.5 × 2.0 = 1.0, and beyond is -0.1 or -0.1 + 0.2 =
    // 0.1.
    return {
        {"features", {"a", "b"}},
        {"referenceGridIndex", 1},
        {"bias", 0.5},
        {"guardFloor", 70.5},
        {"beyond", {{"initial", -0.1}, {"rate", 1.0}, {"trees", {stump(0, 1.0, 0.0, 0.2)}}}},
        {"beyondThreshold", 0.0},
        {"floorSize", {{"initial", 0.0}, {"rate", 0.5}, {"trees", {leaf(2.0)}}}},
        {"beyondSize", {{"initial", 1.0}, {"rate", 1.0}, {"trees", {stump(1, 0.3, -1.0, 1.0)}}}}};
}

Model decoded(const json &file) {
    // Records a test failure when the file does not decode, then goes on with a default Model so
    // the remaining expectations still run.
    std::optional<Model> model = Model::decoded(file.dump());
    EXPECT_TRUE(model.has_value());
    return model.value_or(Model{});
}

Measurements measurements(double a, double b, std::vector<double> estimatedBits = {1000, 2000}) {
    Measurements m;
    // "unused" is not among the model's features. Its NaN shows that inputs the model does not
    // name are ignored, while a NaN in a named input gives no prediction further down.
    m.features = {{"a", a}, {"b", b}, {"unused", NAN}};
    m.estimatedBits = std::move(estimatedBits);
    return m;
}

TEST(PredictorModel, DecodesEveryField) {
    json file = modelFile();
    file["comment"] = "other keys are ignored";
    file["bias"] = 1; // a whole number is fine where a real one belongs
    Model model = decoded(file);
    EXPECT_EQ(model.features, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(model.referenceGridIndex, 1);
    EXPECT_EQ(model.bias, 1.0);
    EXPECT_EQ(model.guardFloor, 70.5);
    EXPECT_EQ(model.beyondThreshold, 0.0);
    EXPECT_EQ(model.beyond.initial, -0.1);
    ASSERT_EQ(model.beyondSize.trees.size(), 1u);
    EXPECT_EQ(model.beyondSize.trees[0].right, (std::vector<int>{2, -1, -1}));
    EXPECT_EQ(model.floorSize.rate, 0.5);
}

// One way to break modelFile, with a name for the instantiated test.
struct Damage {
    const char *name;
    void (*apply)(json &file);
};

class BrokenModel : public testing::TestWithParam<Damage> {};

TEST_P(BrokenModel, IsAbsent) {
    json file = modelFile();
    GetParam().apply(file);
    // Every damage must make the model absent. None may decode into a partial model.
    EXPECT_FALSE(Model::decoded(file.dump()).has_value());
}

// Returns a reference, so each damage edits the beyond ensemble's only tree, a stump, in place.
json &beyondTree(json &file) {
    return file["beyond"]["trees"][0];
}

// Each damage breaks one rule. Some remove a required key. Some give a wrong type, such as a
// fraction where an integer belongs, text for a number, a number for a feature name or an object
// for the tree list. Others break a tree's shape: empty arrays, a value list shorter than the
// nodes, a child outside the tree, a root with only one child, a child pointing back to the root,
// a feature index past the two inputs, or integers too big for int or for 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenModel,
    testing::Values(
        Damage{"noFeatures", [](json &f) { f.erase("features"); }},
        Damage{"noReferenceGridIndex", [](json &f) { f.erase("referenceGridIndex"); }},
        Damage{"noBias", [](json &f) { f.erase("bias"); }},
        Damage{"noGuardFloor", [](json &f) { f.erase("guardFloor"); }},
        Damage{"noBeyond", [](json &f) { f.erase("beyond"); }},
        Damage{"noBeyondThreshold", [](json &f) { f.erase("beyondThreshold"); }},
        Damage{"noFloorSize", [](json &f) { f.erase("floorSize"); }},
        Damage{"noBeyondSize", [](json &f) { f.erase("beyondSize"); }},
        Damage{"noRate", [](json &f) { f["floorSize"].erase("rate"); }},
        Damage{"noTreeValues", [](json &f) { beyondTree(f).erase("value"); }},
        Damage{"fractionalIndex", [](json &f) { f["referenceGridIndex"] = 1.0; }},
        Damage{"fractionalChild", [](json &f) { beyondTree(f)["left"][0] = 1.5; }},
        Damage{"textForNumber", [](json &f) { f["bias"] = "0.5"; }},
        Damage{"featureNotText", [](json &f) { f["features"][1] = 2; }},
        Damage{"treesNotAList", [](json &f) { f["beyond"]["trees"] = json::object(); }},
        Damage{"emptyTree",
               [](json &f) {
                   beyondTree(f) = {{"left", json::array()},
                                    {"right", json::array()},
                                    {"feature", json::array()},
                                    {"threshold", json::array()},
                                    {"value", json::array()}};
               }},
        Damage{"shortValueList", [](json &f) { beyondTree(f)["value"].erase(2); }},
        Damage{"childOutsideTheTree", [](json &f) { beyondTree(f)["right"][0] = 3; }},
        Damage{"negativeRightChild", [](json &f) { beyondTree(f)["right"][0] = -1; }},
        Damage{"childPointingBack", [](json &f) { beyondTree(f)["left"][0] = 0; }},
        Damage{"featureOutsideTheInputs", [](json &f) { beyondTree(f)["feature"][0] = 2; }},
        Damage{"childBeyondInt", [](json &f) { beyondTree(f)["right"][0] = 4294967296LL; }},
        Damage{"indexBeyond64Bits",
               [](json &f) { f["referenceGridIndex"] = 18446744073709551615ULL; }}),
    [](const testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

TEST(PredictorModel, TextThatIsNotAModelIsAbsent) {
    // Empty text, truncated JSON, an array, null and an object missing most keys all fail.
    for (const char *text : {"", "{", "[]", "null", "{\"features\": []}"})
        EXPECT_FALSE(Model::decoded(text).has_value()) << text;
}

TEST(PredictorModel, PredictsWithTheFloorSizeUpToTheThreshold) {
    Model model = decoded(modelFile());
    // a = 1.0 equals the threshold, so it goes left to the 0.0 leaf. beyondScore is -0.1, which is
    // not above 0.
    std::optional<Predictor::Prediction> p = model.prediction(measurements(1.0, 5.0));
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->beyondScore, -0.1);
    EXPECT_FALSE(p->pushedBeyond);
    // floorSize is 1.0, bias is 0.5, and estimatedBits[1] is 2000.
    EXPECT_DOUBLE_EQ(p->bits, 2000 * std::exp(1.0 + 0.5));
}

TEST(PredictorModel, PositiveBeyondScoreUsesTheBeyondSize) {
    Model model = decoded(modelFile());
    // a = 1.5 goes right, so beyondScore is -0.1 + 0.2 = 0.1. b = 0.25 is at most 0.3, so
    // beyondSize is 1 + (-1) = 0.
    std::optional<Predictor::Prediction> p = model.prediction(measurements(1.5, 0.25));
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->beyondScore, 0.1);
    EXPECT_TRUE(p->pushedBeyond);
    EXPECT_DOUBLE_EQ(p->bits, 2000 * std::exp(0.0 + 0.5));
}

TEST(PredictorModel, BeyondScoreOfExactlyZeroUsesTheFloorSize) {
    json file = modelFile();
    // With no trees, the score is the initial 0.0, equal to beyondThreshold. Only a score strictly
    // above the threshold pushes a prediction beyond.
    file["beyond"] = {{"initial", 0.0}, {"rate", 0.03}, {"trees", json::array()}};
    std::optional<Predictor::Prediction> p = decoded(file).prediction(measurements(5, 5));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->beyondScore, 0.0);
    EXPECT_FALSE(p->pushedBeyond);
}

// 1 + 1e-12 is above the threshold 1 in double precision but rounds onto it in single precision,
// so it goes left (to the low leaf); 1 + 1e-7 stays above it.
TEST(PredictorModel, ComparesInputsRoundedToSinglePrecision) {
    Model model = decoded(modelFile());
    EXPECT_FALSE(model.prediction(measurements(1.0 + 1e-12, 0))->pushedBeyond);
    EXPECT_TRUE(model.prediction(measurements(1.0 + 1e-7, 0))->pushedBeyond);
    // Beyond the float range an input becomes an infinity and goes right.
    EXPECT_TRUE(model.prediction(measurements(1e300, 0))->pushedBeyond);
}

// A named input must be present and finite, and the reference estimate must exist and be nonzero.
TEST(PredictorModel, NoPredictionWithoutUsableInputs) {
    Model model = decoded(modelFile());
    Measurements missing = measurements(1, 1);
    missing.features.erase("b");
    EXPECT_FALSE(model.prediction(missing));
    EXPECT_FALSE(model.prediction(measurements(NAN, 1)));
    EXPECT_FALSE(model.prediction(measurements(1, std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(model.prediction(measurements(1, 1, {1000})));    // no estimate at index 1
    EXPECT_FALSE(model.prediction(measurements(1, 1, {1000, 0}))); // an estimate of 0 bits
    // These indices still decode, as decoded expects, but they select no entry of a two-entry
    // estimate list.
    for (std::int64_t index : {std::int64_t(-1), std::int64_t(2), std::int64_t(4294967296)}) {
        json file = modelFile();
        file["referenceGridIndex"] = index;
        EXPECT_FALSE(decoded(file).prediction(measurements(1, 1))) << index;
    }
}

TEST(PredictorModel, OverflowingSizeGivesNoPrediction) {
    json file = modelFile();
    // floorSize becomes 1000 + 0.5 × 2 = 1001, and exp(1001.5) exceeds the range of double, so no
    // prediction is given instead of an infinite bit count.
    file["floorSize"]["initial"] = 1000.0;
    EXPECT_FALSE(decoded(file).prediction(measurements(0, 0)));
}

// Splits a line at every comma, with no quoting. The check file's names and numbers must not
// contain commas.
std::vector<std::string> cells(const std::string &line) {
    std::vector<std::string> found;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');)
        found.push_back(cell);
    return found;
}

// The shipped model decodes with the features that measurement names, and the walk here gives
// what the training script computed for the same inputs: a model file that is damaged or out of
// step with the trees it was exported from fails here rather than shipping a silent fallback.
TEST(EmbeddedModel, DecodesAndAgreesWithTheTrainingScript) {
    const std::optional<Model> &model = Predictor::model();
    ASSERT_TRUE(model) << "Model/model.json does not decode as a model";
    // The guard floor the compressor uses is the one stored in the shipped model.
    EXPECT_EQ(Compressor::guardFloor(), model->guardFloor);
    // Measuring a real fixture proves that every feature the model names is produced by
    // measurement, not only by the hand-built Measurements below.
    Measurements measured = JPEGSession(fixtures::jpeg({.width = 256, .height = 192})).measure();
    for (const std::string &name : model->features)
        EXPECT_TRUE(measured.features.count(name)) << name << " is not measured";

    // FLENN_MODEL_CHECK is a path given by the build.
    std::ifstream check(FLENN_MODEL_CHECK);
    ASSERT_TRUE(check) << FLENN_MODEL_CHECK;
    std::string line;
    std::getline(check, line);
    std::vector<std::string> head = cells(line);
    // Columns as read below: 0 is the row's name, 1 the expected bits, 2 the beyondScore, 3 the
    // pushed flag as "1", and 4 the reference estimate. Every column from 5 on is a feature named
    // by the header.
    ASSERT_GE(head.size(), 5u);
    const std::size_t grid = std::size_t(model->referenceGridIndex);
    int rows = 0;
    while (std::getline(check, line)) {
        std::vector<std::string> row = cells(line);
        ASSERT_EQ(row.size(), head.size());
        SCOPED_TRACE(row[0]);
        Measurements m;
        // Only the reference entry gets a value; the entries before it are zero.
        m.estimatedBits.assign(grid + 1, 0);
        m.estimatedBits[grid] = std::stod(row[4]);
        for (std::size_t i = 5; i < row.size(); i++)
            m.features[head[i]] = std::stod(row[i]);
        // Uses the embedded model through Predictor::prediction, not the copy decoded above.
        std::optional<Predictor::Prediction> predicted = Predictor::prediction(m);
        ASSERT_TRUE(predicted);
        // A relative tolerance of one part in a billion, since bits vary over orders of magnitude.
        EXPECT_NEAR(predicted->bits, std::stod(row[1]), 1e-9 * std::stod(row[1]));
        EXPECT_NEAR(predicted->beyondScore, std::stod(row[2]),
                    1e-9 * std::max(1.0, std::abs(std::stod(row[2]))));
        EXPECT_EQ(predicted->pushedBeyond, row[3] == "1");
        rows++;
    }
    EXPECT_GT(rows, 0) << "the check file lists no photo";
}

TEST(Predictor, LowestFloorIsTheGuardFloorForTheReferenceTableMode) {
    // Compact goes down to the model's guard floor, while balanced stays at its own floor of 87.
    EXPECT_EQ(Preset::compact().lowestFloor(), Compressor::guardFloor());
    EXPECT_EQ(Preset::balanced().lowestFloor(), 87);
}

} // namespace
} // namespace flenn
