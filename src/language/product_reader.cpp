// The product rule's reading: a chain of factors read straight from the
// stream into its slots, the operators after it, and the fast loop over the
// usual `*` and letter pairs, which follows the same grammar.
#include "language/product_reader.hpp"

#include <cstddef>
#include <cstdint>

#include "chain/survey.hpp"
#include "input/input.hpp"
#include "language/matrix_table.hpp"

using enum EvalCode;

namespace {

// What each byte means after an operand, by the byte's value plus one (so
// that INPUT_END has a place): an operator, or a fault. A table rather than a
// switch: terms are added and taken away in no order a processor could guess.
struct OperatorTable {
    EvalCode by_char[257];
};

static_assert(INPUT_END == -1, "the operator table has INPUT_END at 0");

constexpr OperatorTable operator_table() {
    OperatorTable t{};
    for (EvalCode& code : t.by_char) {
        code = EVAL_FAIL;
    }
    t.by_char[INPUT_END + 1] = EVAL_END;
    t.by_char['+' + 1] = EVAL_PLUS;
    t.by_char['-' + 1] = EVAL_MINUS;
    t.by_char['*' + 1] = EVAL_TIMES;
    return t;
}

constexpr OperatorTable OPERATORS = operator_table();

// Reads what follows an operand: line breaks may stand before an operator, so
// they are skipped here along with blanks.
EvalCode read_operator(InputCursor& in) {
    int c = read_char(in);
    while (c == ' ' || c == '\t' || c == '\n') {
        c = read_char(in);
    }
    return OPERATORS.by_char[c + 1];
}

// A chain being read: where the next factor goes and where the slots end,
// the columns the next factor must have as rows, and the survey so far.
struct ChainReading {
    const unsigned char* next;
    const Matrix** slot;
    const Matrix** slots_end;
    SurveyTally tally;
    std::int32_t cols;
};

void take_factor(ChainReading& r, const Matrix* factor) {
    *r.slot++ = factor;
    note_factor(r.tally, *factor);
    r.cols = factor->cols;
}

// The usual factors: a '*' and a defined letter at once, whose rows are the
// columns before it, read as read_operator and read_operand would read them,
// before `limit` (which leaves the letter inside the buffer and room in the
// slots for every factor it allows). A function of its own, so that its loop
// has the registers to itself.
__attribute__((noinline)) void read_usual_factors(ChainReading& r, const unsigned char* limit) {
    ChainReading local = r;
    while (local.next < limit && local.next[0] == '*') {
        const Matrix* factor = matrix_table_find(local.next[1]);
        if (factor == nullptr || factor->rows != local.cols) {
            break;
        }
        take_factor(local, factor);
        local.next += 2;
    }
    r = local;
}

// The reading of a chain whose first factor is `first`, in its slots from the first.
ChainReading reading_of(Chain& chain, const Matrix& first) {
    const Matrix** slots = chain.slots.data();
    return {nullptr, slots, slots + chain.slots.size(), tally_start(first), first.rows};
}

// Room in the chain's slots, where the reading has filled them; the survey
// is taken again where runs were folded.
void grow_slots(Chain& chain, ChainReading& r) {
    const auto taken = static_cast<std::size_t>(r.slot - chain.slots.data());
    const std::size_t kept = make_room(chain, taken);
    r.slot = chain.slots.data() + kept;
    r.slots_end = chain.slots.data() + chain.slots.size();
    if (kept != taken) {
        r.tally = tally_chain({chain.slots.data(), kept});
    }
}

}  // namespace

// The chain is read through a cursor, which each return leaves in step with
// the stream, into the chain's slots and the survey.
EvalCode eval_product(std::FILE* in, Chain& chain) {
    release_folds(chain);
    InputCursor cursor(in);
    const Matrix* factor = nullptr;
    EvalCode next = read_operand(cursor, factor);
    if (next != EVAL_OK) {
        chain.length = 0;
        chain.survey = ChainSurvey{};
        return next;
    }
    ChainReading r = reading_of(chain, *factor);
    // A mismatch ends the run at the factor that causes it, before anything
    // after it is read: each factor must have the rows its left neighbour
    // has columns, which the first has by itself.
    while (next == EVAL_OK) {
        if (factor->rows != r.cols) {
            next = EVAL_FAIL;
            break;
        }
        if (r.slot == r.slots_end) {
            grow_slots(chain, r);
        }
        take_factor(r, factor);
        // The usual case first: a '*' and the next factor's letter at once.
        // One more such factor is taken here; three and more go to the loop
        // of their own, which is worth its call from there.
        if (cursor.end - cursor.next >= 6 && cursor.next[0] == '*' && cursor.next[2] == '*' && cursor.next[4] == '*') {
            // The loop reads a copy: the reading stays in registers here.
            ChainReading run = r;
            run.next = cursor.next;
            const std::ptrdiff_t room = r.slots_end - r.slot;
            read_usual_factors(run, cursor.end - cursor.next > 2 * room ? cursor.next + 2 * room : cursor.end - 1);
            r = run;
            cursor.next = run.next;
        } else if (cursor.end - cursor.next >= 2 && cursor.next[0] == '*') {
            const Matrix* following = matrix_table_find(cursor.next[1]);
            if (following != nullptr) {
                cursor.next += 2;
                factor = following;
                continue;
            }
        }
        next = read_operator(cursor);
        if (next == EVAL_TIMES) {
            next = read_operand(cursor, factor);
        }
    }
    chain.length = static_cast<std::size_t>(r.slot - chain.slots.data());
    chain.survey = survey_of(r.tally);
    return next;
}
