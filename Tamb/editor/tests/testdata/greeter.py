# greet people by name
import os


def greet(name):
    message = "hello " + name
    return message.upper()


class Greeter:
    def run(self, count):
        for index in range(count):
            print(greet("x"), 42)
        return os.getcwd()
