// Objects made with new and deleted through a pointer to their base, whose
// destructor is virtual, and a list that deletes its node in its own
// destructor: each delete is told at the line that wrote it.
#include <iostream>

struct Shape {
    virtual double area() const { return 0; }
    virtual ~Shape() {}
};

struct Circle : Shape {
    double r;
    explicit Circle(double radius) : r(radius) {}
    double area() const override { return 3 * r * r; }
    ~Circle() override {}
};

struct Square : Shape {
    double side;
    explicit Square(double s) : side(s) {}
    double area() const override { return side * side; }
};

struct Node {
    int value;
};

struct Holder {
    Node* node;
    ~Holder() { delete node; }
};

int main()
{
    double size;
    std::cin >> size;
    Shape* round = new Circle(size);
    Shape* square = new Square(size);
    double total = round->area() + square->area();
    delete round;
    delete square;
    {
        Holder holder{new Node{static_cast<int>(size)}};
    }
    std::cout << "total: " << total << "\n";
    return 0;
}
