// Condition trees read from a TEQ stream in the RAM disk (the first byte picks the editor version
// and which reader starts), then evaluated twice with the same answer: evaluation reads values
// but changes none.
#include "fuzz/support/fuzz_support.h"

#include "engine/teq/teqif.h"
#include "engine/values/cond.h"
#include "engine/values/co.h"
#include "runtime/fs.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer_records.h"

#include <string>

namespace {
// The low three bits of the first input byte index this table, so its eight entries match the % 8
// below. The seeds name versions by index too (4 is 105), so a reordering changes what existing
// inputs test.
const int32_t kVersions[] = {99, 100, 103, 104, 105, 106, 110, 255};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    const uint8_t pick = in.byte();
    TeqIF_state()->editorVersion = kVersions[pick % 8];
    // The seeds' CO operands name these two values, so they must exist before the evaluation. One
    // is hex text, which a seed compares with "16".
    CO_writeValue("alarm", "1");
    CO_writeValue("level", "0x10");
    int32_t stream = TW_openFromRamDisk("cond.bin", in.data, in.size);
    if (stream < 0)
        FZ_fail("open");
    ConditionNode node = {};
    int ok;
    // The bits above the version index choose the reader: byte 11 gives 11 % 8 = 3, version 104,
    // and 11 >> 3 = 1, the single comparison.
    switch ((pick >> 3) % 3) {
    case 0: ok = COND_readNode(stream, &node); break;
    case 1: ok = COND_readSingle(stream, &node); break;
    default: {
        ConditionTest test = {};
        ok = COND_readTest(stream, &test);
        if (ok) {
            int a = COND_evaluateTest(&test);
            if (COND_evaluateTest(&test) != a)
                FZ_fail("a test changed its answer");
        }
        // This reader filled its own test and left node zeroed, so the node evaluation below must
        // be skipped.
        ok = 0;
        break;
    }
    }
    // Closed whether or not the read succeeded; the evaluation below needs only the node in
    // memory.
    FS_close(stream);
    if (ok) {
        int a = COND_evaluate(&node);
        if (COND_evaluate(&node) != a)
            FZ_fail("a condition changed its answer");
        COND_isAlwaysTrue(&node);
    }
    return 0;
}

FZ_SEEDS
{
    auto seed = [](const char* name, int32_t versionIndex, int32_t reader, const TW_Node* node,
                   const TW_Comparison* single) {
        TW_Buffer b = TW_newPart(kVersions[versionIndex]);
        if (node)
            TW_conditionNode(b, *node);
        else
            TW_comparison(b, *single);
        // Packs the byte as the target unpacks it: the index stays below 8, so it never reaches
        // the reader bits. The part is written for the same version that the target will set.
        std::string bytes(1, static_cast<char>(versionIndex | reader << 3));
        bytes.append(b.bytes.begin(), b.bytes.end());
        FZ_seed(name, bytes);
    };
    TW_Comparison alarm = TW_makeComparison(1, TW_makeOperand(TW_KIND_CO, "alarm"), TW_makeOperand(TW_KIND_STRING, "1"));
    TW_Comparison bits = TW_makeComparison(8, TW_makeOperand(TW_KIND_CO, "level"), TW_makeOperand(TW_KIND_STRING, "16"));
    TW_Comparison real = TW_makeComparison(5, TW_makeOperand(TW_KIND_PPO, "Tank.Level"), TW_makeOperand(TW_KIND_STRING, "2.5e1"));
    TW_Node andNode = TW_makeNode(TW_NODE_AND, {TW_testOf(alarm), TW_testOf(bits)});
    TW_Node xorNode = TW_makeNode(TW_NODE_XOR, {TW_testOf(andNode), TW_testOf(real)});
    TW_Node nested = TW_makeNestedNode(10, alarm);
    TW_Node always = TW_makeNode(TW_NODE_TRUE);
    seed("and_v105", 4, 0, &andNode, nullptr);
    seed("xor_nested_v106", 5, 0, &xorNode, nullptr);
    seed("deep_v105", 4, 0, &nested, nullptr);
    seed("true_v104", 3, 0, &always, nullptr);
    seed("and_v99", 0, 0, &andNode, nullptr);
    seed("single_v104", 3, 1, nullptr, &real);
    seed("single_v100", 1, 1, nullptr, &bits);
}
