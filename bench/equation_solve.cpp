// Equation networks: one linked network of 200 equations in 200 unknowns (each equation a code
// block over all 200 variables of a part, so that solving one collects all of them), timed per
// solve through the interpreter's equation step; beside it the elimination alone on the same
// matrix and, when Debian's liblapack is installed, its LU solve (dgesv) of that matrix.
// Prints figures; the results are checked against each other.
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "script/ConnectorNet.h"
#include "model/Equation.h"
#include "script/Exec.h"
#include "script/ScriptServices.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/Obj.h"

namespace {

constexpr int N = 200;
constexpr size_t UN = N;

// Returns the mean per call, not a median: one pair of clock reads spans all repetitions, so
// whatever `f` does to reset its inputs is part of the figure.
template <typename F> double TimeUs(int reps, F f) {
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r)
        f();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / reps;
}

using Dgesv = void (*)(int*, int*, double*, int*, int*, double*, int*, int*);

} // namespace

int main() {
    const bench::TLoadLines loadLines;
    // The fixed seed gives the same matrix and right side in every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> A(UN * UN), b(UN);
    for (int i = 0; i < N; ++i) {
        // Adding N to the diagonal keeps the system solvable: a diagonal entry is at least 199,
        // while the 199 others in its row lie between -1 and 1.
        for (int j = 0; j < N; ++j)
            A[size_t(i) * N + size_t(j)] = d(rng) + (i == j ? N : 0);
        b[size_t(i)] = d(rng) * 100;
    }

    auto exec = std::make_unique<TExecDM>();
    ExecDM = exec.get();
    InstallScriptServices();

    auto* part = new TObj();
    TValTable t(part->ValTable);
    std::vector<TValData*> cells;
    for (int j = 0; j < N; ++j) {
        auto* c = new TValData();
        c->Owner = part;
        c->ConvertType(vtDouble);
        c->Flags = vfSolved | vfDeclared;
        t.Append("x" + std::to_string(j), ValEntryFlags::Make(rkOwnVar, 0, vtDouble), "", c);
        cells.push_back(c);
    }
    for (int i = 0; i < N; ++i) {
        auto* eq = new TEquationData(part);
        // Taken before the block's words are appended, so it is the index of this equation's
        // OpBlockBegin.
        eq->CodeOffset = int32_t(part->CodeWords.size());
        std::vector<uint32_t> body;
        for (int j = 0; j < N; ++j) {
            // Variable j is entered as 2 * j, so x3 becomes 6. The cell is given the equation's
            // number in return; with every equation tied to every cell, all 200 form one network.
            eq->Refs.push_back(2 * j);
            cells[size_t(j)]->EquationIndices.push_back(i);
            body.push_back(OpPushDouble);
            // The index is read before the push, so it names the slot the coefficient is about to
            // take. Each equation adds 201 constants: its row of A, then its right side.
            body.push_back(uint32_t(part->DoubleConsts.size()));
            part->DoubleConsts.push_back(A[size_t(i) * N + size_t(j)]);
        }
        body.push_back(OpPushDouble);
        body.push_back(uint32_t(part->DoubleConsts.size()));
        part->DoubleConsts.push_back(b[size_t(i)]);
        body.push_back(OpEquationSum);
        body.push_back(uint32_t(i));
        eq->AllocValues(N + 1);
        part->CodeWords.push_back(OpBlockBegin);
        // The length counts the whole block: 2 words for each of 201 pushes and 2 for the sum make
        // 404, and the 4 added are the two words before the body and the two after it, 408 in all.
        part->CodeWords.push_back(int32_t(uint32_t(body.size() + 4) | ExecBlockNoListener));
        for (uint32_t w : body)
            part->CodeWords.push_back(int32_t(w));
        part->CodeWords.push_back(OpStatementEnd);
        part->CodeWords.push_back(int32_t(ExecStatementTokenBit));
        part->Equations.push_back(eq);
    }
    // Taken only once all blocks are in place, since a growing CodeWords may move its storage and
    // leave this pointer dangling.
    uint32_t* first = reinterpret_cast<uint32_t*>(part->CodeWords.data());

    // Through the interpreter: collection (runs all 200 blocks), system build, elimination.
    exec->Run(part, first, nullptr, 0);
    double network = TimeUs(20, [&] {
        // Zeroing the cells means the values compared below come from the last timed run, not from
        // an earlier one.
        for (TValData* c : cells)
            c->SetDouble(0, 0);
        exec->Run(part, first, nullptr, 0);
    });

    // The elimination alone.
    std::vector<double> m(UN * (UN + 1)), x(UN);
    std::vector<double*> rows(UN);
    double elim = TimeUs(50, [&] {
        // Matrix and row pointers are set up afresh each time, so no repetition starts from what
        // the last one left. Rows are N + 1 wide with the right side last: row 2 fills m[402] to
        // m[602], b[2] being at 602.
        for (int i = 0; i < N; ++i) {
            std::copy(A.begin() + i * N, A.begin() + (i + 1) * N, m.begin() + i * (N + 1));
            m[size_t(i) * (N + 1) + N] = b[size_t(i)];
            rows[size_t(i)] = m.data() + size_t(i) * (N + 1);
        }
        TEquationData::Eliminate(rows.data(), N + 1, N, x.data());
    });
    double maxDiff = 0;
    for (int j = 0; j < N; ++j)
        maxDiff = std::max(maxDiff, std::fabs(x[size_t(j)] - cells[size_t(j)]->GetDouble(0)));

    std::printf("equation network %d x %d: %.1f us per solve (interpreter, collection, build, solve)\n", N, N,
                network);
    std::printf("elimination alone:          %.1f us per solve\n", elim);
    std::printf("network vs elimination:     max difference %.3g\n", maxDiff);

    // Loaded at run time, so the program builds and runs without LAPACK; a missing library or
    // symbol only skips this row.
    void* lib = dlopen("liblapack.so.3", RTLD_NOW);
    Dgesv dgesv = lib ? reinterpret_cast<Dgesv>(dlsym(lib, "dgesv_")) : nullptr;
    if (!dgesv) {
        std::printf("LAPACK dgesv: not installed (liblapack3)\n");
    } else {
        std::vector<double> a(UN * UN), bb(UN);
        std::vector<int> piv(UN);
        int n = N, nrhs = 1, info = 0;
        double lapack = TimeUs(50, [&] {
            for (int i = 0; i < N; ++i)
                for (int j = 0; j < N; ++j)
                    a[size_t(j) * N + size_t(i)] = A[size_t(i) * N + size_t(j)]; // column-major
            // dgesv overwrites the matrix with its factors and the right side with the solution,
            // so both are refilled before each call, and that copying is timed too.
            bb = b;
            dgesv(&n, &nrhs, a.data(), &n, piv.data(), bb.data(), &n, &info);
        });
        double diff = 0;
        for (int j = 0; j < N; ++j)
            diff = std::max(diff, std::fabs(bb[size_t(j)] - x[size_t(j)]));
        std::printf("LAPACK dgesv (LU):          %.1f us per solve, info %d, max difference %.3g\n", lapack,
                    info, diff);
        dlclose(lib);
    }

    delete part;
    InstallScriptEngine(nullptr);
    // ExecDM does not own the interpreter; `exec` frees it on return, so the global is cleared
    // first.
    ExecDM = nullptr;
    return 0;
}
