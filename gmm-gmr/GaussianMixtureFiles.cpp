// Plain-text files of GaussianMixture (data sets, parameters, regression results) and its
// console dump. Numbers are written with the stream's default six significant digits.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Public/InputFile.h"
#include "Public/OutputFiles.h"
#include "gmm-gmr/GaussianMixture.h"
#include "safefiles/FileSet.h"

namespace {

// Bytes in an open file, or -1 when that can't be told; the stream is rewound.
long long FileBytes(std::istream& in)
{
    in.seekg(0, std::ios::end);
    const long long bytes = static_cast<long long>(in.tellg());
    in.clear();
    in.seekg(0, std::ios::beg);
    return bytes;
}

int CountNumbers(const std::string& line)
{
    std::istringstream s(line);
    double v;
    int n = 0;
    while (s >> v)
        ++n;
    return n;
}

// False, with a message, for a missing file name.
bool HasPath(const char* path)
{
    if (path != nullptr)
        return true;
    std::cerr << "Cannot write (null)" << std::endl;
    return false;
}

// Writes text as the whole file (Public/OutputFiles.h); false after a message.
bool WriteTextFile(const char* path, const std::string& text)
{
    return HasPath(path) && WriteFileBytes(path, text);
}

}  // namespace

Matrix2 GaussianMixture::loadDataFile(const char* path)
{
    InputFile file(path != nullptr ? path : "");
    std::istream& in = file.Stream();
    if (!file.IsOpen()) {
        std::cout << std::endl << "Error opening file " << (path ? path : "") << std::endl;
        std::exit(1);
    }
    const long long bytes = FileBytes(in);
    // The line count includes the empty read after a final newline, which the size drops.
    long long lines = 0;
    long long columns = 0;
    std::string line;
    do {
        std::getline(in, line);
        if (lines == 0)
            columns = CountNumbers(line);
        ++lines;
    } while (in.good());
    const long long rows = lines - 1;
    Matrix2 data;
    // Every value takes at least one byte of the file; more can only come from a malformed one.
    if (rows <= 0 || columns <= 0)
        return data;
    if (bytes < 0 || rows * columns > bytes) {
        std::cout << "Error reading file " << path << std::endl;
        return data;
    }
    data.Resize(static_cast<unsigned>(rows), static_cast<unsigned>(columns), false);
    in.clear();
    in.seekg(0, std::ios::beg);
    for (unsigned r = 0; r < data.RowSize() && std::getline(in, line); ++r) {
        std::istringstream s(line);
        double v;
        for (unsigned c = 0; c < data.ColumnSize() && (s >> v); ++c)
            data(r, c) = v;
    }
    return data;
}

bool GaussianMixture::saveDataFile(const char* path, Matrix2 data)
{
    std::ostringstream text;
    for (unsigned r = 0; r < data.RowSize(); ++r) {
        for (unsigned c = 0; c < data.ColumnSize(); ++c)
            text << data(r, c) << " ";
        text << std::endl;
    }
    return WriteTextFile(path, text.str());
}

bool GaussianMixture::saveRegressionResult(const char* meanPath, const char* covariancePath,
                                           Matrix2 in, Matrix2 out, Matrix2* outCovariances)
{
    std::ostringstream means;
    std::ostringstream covariances;
    for (unsigned t = 0; t < out.RowSize(); ++t) {
        means << in(t, 0) << " ";
        for (unsigned c = 0; c < out.ColumnSize(); ++c)
            means << out(t, c) << " ";
        means << std::endl;
        if (outCovariances == nullptr)
            continue;
        const Matrix2& cov = outCovariances[t];
        for (unsigned i = 0; i < cov.RowSize(); ++i)
            for (unsigned j = 0; j < cov.ColumnSize(); ++j)
                covariances << cov(i, j) << " ";
        covariances << std::endl;
    }
    if (!HasPath(meanPath) || !HasPath(covariancePath))
        return false;
    // Both files are put in place together, or neither.
    safefiles::FileSet files;
    return WriteMemberBytes(files, meanPath, means.str()) &&
           WriteMemberBytes(files, covariancePath, covariances.str()) && files.Commit();
}

bool GaussianMixture::loadParams(const char* path)
{
    InputFile file(path != nullptr ? path : "");
    std::istream& in = file.Stream();
    if (!file.IsOpen())
        return false;
    const long long bytes = FileBytes(in);
    long long D = 0;
    long long K = 0;
    if (!(in >> D >> K) || D <= 0 || K <= 0)
        return false;
    // Every number takes at least one byte of the file; counted in double against overflow.
    const double numbers =
        static_cast<double>(K) * (1.0 + static_cast<double>(D) + static_cast<double>(D) * D);
    if (numbers > static_cast<double>(bytes))
        return false;
    std::vector<double> priors(K);
    Matrix2 means(static_cast<unsigned>(K), static_cast<unsigned>(D), true);
    std::vector<Matrix2> covariances(
        K, Matrix2(static_cast<unsigned>(D), static_cast<unsigned>(D), true));
    for (double& p : priors)
        if (!(in >> p))
            return false;
    for (unsigned k = 0; k < K; ++k)
        for (unsigned i = 0; i < D; ++i)
            if (!(in >> means(k, i)))
                return false;
    for (Matrix2& c : covariances)
        for (unsigned i = 0; i < D; ++i)
            for (unsigned j = 0; j < D; ++j)
                if (!(in >> c(i, j)))
                    return false;
    _dimension = static_cast<int>(D);
    _numStates = static_cast<int>(K);
    _priors = priors;
    _means = means;
    _covariances = covariances;
    return true;
}

void GaussianMixture::saveParams(const char* path)
{
    std::ostringstream text;
    text << _dimension << "  " << _numStates << std::endl;
    for (double p : _priors)
        text << p << "  ";
    text << std::endl;
    for (int k = 0; k < _numStates; ++k) {
        for (int i = 0; i < _dimension; ++i)
            text << _means(k, i) << "  ";
        text << std::endl;
    }
    // Column by column: the same as row by row for a symmetric matrix.
    for (const Matrix2& c : _covariances)
        for (int m = 0; m < _dimension; ++m) {
            for (int i = 0; i < _dimension; ++i)
                text << c(i, m) << "  ";
            text << std::endl;
        }
    WriteTextFile(path, text.str());
}

void GaussianMixture::debug()
{
    std::cout << "Nb state : " << _numStates << std::endl;
    std::cout << "Dimensions : " << _dimension << std::endl;
    std::cout << "Priors : ";
    for (double p : _priors)
        std::cout << p;
    std::cout << std::endl;
    std::cout << "Means :" << std::endl;
    _means.Print();
    std::cout << "Covariance Matrices :" << std::endl;
    for (const Matrix2& c : _covariances)
        c.Print();
}
